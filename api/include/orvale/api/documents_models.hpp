#pragma once

// Writing documents as the service lists and reads them: summaries, pages, one version with its
// text, the sources a research document cites, the version list and a compiled document. Reply
// keys are camelCase, unlike the snake_case keys of the request bodies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/ask_models.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// One document in a list, and the reply of the calls that create or change a document.
struct DocumentSummary {
  std::string id{};
  std::string title{};
  std::string kind{};
  std::string status{};
  std::int64_t version = 0;
  // Time stamp text exactly as the service sends it.
  std::optional<std::string> updatedAt{};
  std::optional<std::string> excerpt{};
  std::optional<std::int64_t> sourceCount{};

  static DocumentSummary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const DocumentSummary&) const = default;
};

// One page of a document list.
struct DocumentsPage {
  std::int64_t total = 0;  // matching documents, not the page's length
  std::int64_t start = 0;  // offset of the page's first document
  std::vector<DocumentSummary> documents{};

  static DocumentsPage decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const DocumentsPage&) const = default;
};

// A source cited by a research document. Revisions send it in a form of their own (item key,
// attachment key, locator, quote and role only).
struct ResearchSource {
  std::string itemKey{};
  std::optional<std::string> attachmentKey{};
  std::string locator{};
  std::string quote{};
  std::string role{};
  std::string title{};
  std::string creators{};  // the creators as one text
  std::string year{};

  static ResearchSource decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ResearchSource&) const = default;
};

// One version of a document with its Markdown text. The lists are absent when the reply leaves
// them out or sends null, which differs from an empty list.
struct DocumentDetail {
  std::string id{};
  std::string title{};
  std::int64_t version = 0;
  std::string bodyMarkdown{};
  std::optional<std::vector<ResearchSource>> sources{};
  // The passages the text cites; one that does not decode fails the reply.
  std::optional<std::vector<AskSource>> citationSources{};
  std::optional<std::string> kind{};
  std::optional<std::string> status{};
  // Whether this version is the current one; absent unless the service says.
  std::optional<bool> isCurrent{};
  std::optional<std::string> zoteroNoteKey{};
  std::optional<bool> zoteroNoteConflict{};

  static DocumentDetail decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const DocumentDetail&) const = default;
};

// One entry of a document's version list.
struct DocumentVersion {
  std::int64_t version = 0;
  std::string excerpt{};
  std::optional<std::string> createdAt{};

  static DocumentVersion decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const DocumentVersion&) const = default;
};

// A compiled document: the whole text as Markdown and rendered as HTML.
struct CompileReply {
  std::string bodyMarkdown{};
  std::string html{};

  static CompileReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CompileReply&) const = default;
};

}  // namespace orvale::api
