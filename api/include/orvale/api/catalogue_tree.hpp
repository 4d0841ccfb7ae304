#pragma once

// The whole catalogue of a connection as a tree of nodes with the manuscripts filed under them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// Catalogue arrangements are a handful of levels deep; a tree nested deeper than this is refused
// with a decoding error rather than followed down the stack.
inline constexpr std::size_t kMaxCatalogueNodeDepth = 64;

// A manuscript filed directly under a node. Every key is required ("item_key" may be empty).
struct CatalogueTreeManuscript {
  std::string id{};
  std::string title{};
  std::string referenceCode{};
  std::string itemKey{};

  static CatalogueTreeManuscript decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueTreeManuscript&) const = default;
};

// One node with its whole subtree. Only "id" is required; the other keys read as empty when
// missing or null.
struct CatalogueNode {
  std::string id{};
  std::string title{};
  std::string level{};
  std::string referenceCode{};
  std::vector<std::string> alternativeNames{};
  std::vector<CatalogueNode> children{};
  std::vector<CatalogueTreeManuscript> manuscripts{};

  static CatalogueNode decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueNode&) const = default;

 private:
  static CatalogueNode decodeAt(const JSONObjectReader& r, std::size_t depth);
};

struct CatalogueTree {
  struct Counts {
    std::int64_t nodes = 0;
    std::int64_t manuscripts = 0;

    static Counts decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Counts&) const = default;
  };

  // The top-level nodes.
  std::vector<CatalogueNode> nodes{};
  Counts counts{};

  static CatalogueTree decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueTree&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::CatalogueTreeManuscript> {
  std::size_t operator()(const orvale::api::CatalogueTreeManuscript& v) const {
    return orvale::api::HashMixer().add(v.id).add(v.title).add(v.referenceCode).add(v.itemKey).value();
  }
};

template <>
struct std::hash<orvale::api::CatalogueNode> {
  std::size_t operator()(const orvale::api::CatalogueNode& v) const {
    return orvale::api::HashMixer()
        .add(v.id)
        .add(v.title)
        .add(v.level)
        .add(v.referenceCode)
        .add(v.alternativeNames)
        .add(v.children)
        .add(v.manuscripts)
        .value();
  }
};
