/*
 * Converts the document models to and from JSON objects. Each decode reads required keys with
 * required<T> and keys that may be absent with optional<T>. Each encode writes the same keys,
 * using writeIfPresent for the optional ones so an absent value leaves no key at all. Keys here
 * are camelCase, while the request bodies built in documents.cpp use snake_case names.
 */
#include "orvale/api/documents_models.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

DocumentSummary DocumentSummary::decode(const JSONObjectReader& r) {
  // id, title, kind, status and version must be present; updatedAt, excerpt and sourceCount may be
  // missing.
  return {
      .id = r.required<std::string>("id"),
      .title = r.required<std::string>("title"),
      .kind = r.required<std::string>("kind"),
      .status = r.required<std::string>("status"),
      .version = r.required<std::int64_t>("version"),
      .updatedAt = r.optional<std::string>("updatedAt"),
      .excerpt = r.optional<std::string>("excerpt"),
      .sourceCount = r.optional<std::int64_t>("sourceCount"),
  };
}

void DocumentSummary::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("kind", kind);
  w.write("status", status);
  w.write("version", version);
  w.writeIfPresent("updatedAt", updatedAt);
  w.writeIfPresent("excerpt", excerpt);
  w.writeIfPresent("sourceCount", sourceCount);
}

DocumentsPage DocumentsPage::decode(const JSONObjectReader& r) {
  return {
      .total = r.required<std::int64_t>("total"),
      .start = r.required<std::int64_t>("start"),
      .documents = r.required<std::vector<DocumentSummary>>("documents"),
  };
}

void DocumentsPage::encode(JSONObjectWriter& w) const {
  w.write("total", total);
  w.write("start", start);
  w.write("documents", documents);
}

ResearchSource ResearchSource::decode(const JSONObjectReader& r) {
  // attachmentKey is the only optional field; year is read as a string, not a number.
  return {
      .itemKey = r.required<std::string>("itemKey"),
      .attachmentKey = r.optional<std::string>("attachmentKey"),
      .locator = r.required<std::string>("locator"),
      .quote = r.required<std::string>("quote"),
      .role = r.required<std::string>("role"),
      .title = r.required<std::string>("title"),
      .creators = r.required<std::string>("creators"),
      .year = r.required<std::string>("year"),
  };
}

void ResearchSource::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.writeIfPresent("attachmentKey", attachmentKey);
  w.write("locator", locator);
  w.write("quote", quote);
  w.write("role", role);
  w.write("title", title);
  w.write("creators", creators);
  w.write("year", year);
}

DocumentDetail DocumentDetail::decode(const JSONObjectReader& r) {
  // Only id, title, version and bodyMarkdown are required. kind and status are optional here
  // though DocumentSummary requires them, and an absent sources list stays distinct from an empty
  // one.
  return {
      .id = r.required<std::string>("id"),
      .title = r.required<std::string>("title"),
      .version = r.required<std::int64_t>("version"),
      .bodyMarkdown = r.required<std::string>("bodyMarkdown"),
      .sources = r.optional<std::vector<ResearchSource>>("sources"),
      .citationSources = r.optional<std::vector<AskSource>>("citationSources"),
      .kind = r.optional<std::string>("kind"),
      .status = r.optional<std::string>("status"),
      .isCurrent = r.optional<bool>("isCurrent"),
      .zoteroNoteKey = r.optional<std::string>("zoteroNoteKey"),
      .zoteroNoteConflict = r.optional<bool>("zoteroNoteConflict"),
  };
}

void DocumentDetail::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("version", version);
  w.write("bodyMarkdown", bodyMarkdown);
  w.writeIfPresent("sources", sources);
  w.writeIfPresent("citationSources", citationSources);
  w.writeIfPresent("kind", kind);
  w.writeIfPresent("status", status);
  w.writeIfPresent("isCurrent", isCurrent);
  w.writeIfPresent("zoteroNoteKey", zoteroNoteKey);
  w.writeIfPresent("zoteroNoteConflict", zoteroNoteConflict);
}

DocumentVersion DocumentVersion::decode(const JSONObjectReader& r) {
  return {
      .version = r.required<std::int64_t>("version"),
      .excerpt = r.required<std::string>("excerpt"),
      .createdAt = r.optional<std::string>("createdAt"),
  };
}

void DocumentVersion::encode(JSONObjectWriter& w) const {
  w.write("version", version);
  w.write("excerpt", excerpt);
  w.writeIfPresent("createdAt", createdAt);
}

CompileReply CompileReply::decode(const JSONObjectReader& r) {
  // Positional initialization: the order must match the member order, bodyMarkdown then html.
  return {r.required<std::string>("bodyMarkdown"), r.required<std::string>("html")};
}

void CompileReply::encode(JSONObjectWriter& w) const {
  w.write("bodyMarkdown", bodyMarkdown);
  w.write("html", html);
}

}  // namespace orvale::api
