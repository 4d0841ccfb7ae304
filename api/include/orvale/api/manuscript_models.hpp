#pragma once

// What the service knows about the facsimiles of a manuscript item: its sources (a linked
// image-service manifest, the user's own captures, others), the leaves of one source page by
// page, and the image of one leaf with the label and pixel size its reply headers carry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/http.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// One facsimile source of an item; `key` is what the leaf operations take as their source key.
struct FacsimileSource {
  std::string key{};
  std::string kind{};
  std::string status{};
  std::string error{};
  std::string label{};
  std::string manifestUrl{};
  std::int64_t pageCount = 0;
  std::string repository{};
  std::string shelfmark{};

  const std::string& id() const { return key; }

  static FacsimileSource decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const FacsimileSource&) const = default;
};

// One leaf (canvas) of a source.
struct ManuscriptLeaf {
  std::int64_t index = 0;
  std::string label{};
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};

  std::int64_t id() const { return index; }

  static ManuscriptLeaf decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ManuscriptLeaf&) const = default;
};

// One page of a source's leaves.
struct LeavesPage {
  std::string sourceKey{};
  std::vector<ManuscriptLeaf> canvases{};
  std::int64_t totalCanvases = 0;
  std::int64_t returned = 0;
  std::int64_t offset = 0;
  bool hasMore = false;

  static LeavesPage decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LeavesPage&) const = default;
};

// The image of one leaf. Built from the raw reply, never from JSON.
struct LeafImage {
  std::string data{};
  std::string canvasLabel{};
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};

  // The body as it came; the label from "X-IIIF-Canvas-Label" (always valid UTF-8: bytes that
  // are not are read as ISO 8859-1), the sizes from "X-IIIF-Width" and "X-IIIF-Height", each
  // only when it is an optional sign and ASCII digits fitting 64 bits, else absent.
  static LeafImage fromReply(std::string body, const HTTPHeaders& headers);

  bool operator==(const LeafImage&) const = default;
};

// The image-service manifest linked to an item.
struct FacsimileLink {
  std::string repository{};
  std::string shelfmark{};
  std::string manifestUrl{};
  std::optional<std::string> viewerUrl{};
  std::string label{};
  std::int64_t canvasCount = 0;
  std::optional<std::string> iiifVersion{};
  std::optional<std::string> itemKey{};
  std::string source{};
  std::optional<std::string> folio{};
  std::optional<std::string> resolvedAt{};

  static FacsimileLink decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const FacsimileLink&) const = default;
};

// The user's own captures of an item, taken as a facsimile.
struct CapturesSummary {
  std::string facsimileId{};
  std::string manifestUrl{};
  std::int64_t count = 0;
  std::int64_t totalCount = 0;
  std::int64_t pendingCount = 0;
  std::int64_t failedCount = 0;
  std::string status{};
  std::string error{};
  std::string repository{};
  std::string shelfmark{};
  std::optional<std::string> itemKey{};

  // The captures as a source key of the leaf operations: "captures:" and the facsimile id.
  std::string sourceKey() const { return "captures:" + facsimileId; }

  static CapturesSummary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CapturesSummary&) const = default;
};

// Everything the service knows about an item's facsimiles; every key may be missing.
struct FacsimileState {
  bool linked = false;
  bool available = false;
  bool capturesAvailable = false;
  std::optional<FacsimileLink> facsimile{};
  std::optional<CapturesSummary> captures{};
  std::vector<FacsimileSource> sources{};

  static FacsimileState decode(const JSONObjectReader& r);
  bool operator==(const FacsimileState&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::FacsimileSource> {
  std::size_t operator()(const orvale::api::FacsimileSource& v) const {
    return orvale::api::HashMixer()
        .add(v.key)
        .add(v.kind)
        .add(v.status)
        .add(v.error)
        .add(v.label)
        .add(v.manifestUrl)
        .add(v.pageCount)
        .add(v.repository)
        .add(v.shelfmark)
        .value();
  }
};

template <>
struct std::hash<orvale::api::ManuscriptLeaf> {
  std::size_t operator()(const orvale::api::ManuscriptLeaf& v) const {
    return orvale::api::HashMixer().add(v.index).add(v.label).add(v.width).add(v.height).value();
  }
};

template <>
struct std::hash<orvale::api::LeavesPage> {
  std::size_t operator()(const orvale::api::LeavesPage& v) const {
    return orvale::api::HashMixer()
        .add(v.sourceKey)
        .add(v.canvases)
        .add(v.totalCanvases)
        .add(v.returned)
        .add(v.offset)
        .add(v.hasMore)
        .value();
  }
};
