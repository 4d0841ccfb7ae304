/*
 * Decodes and encodes the models returned by the writing-material calls. Each type reads its keys
 * with required or optional and writes them back with write or writeIfPresent in the same order,
 * so an optional member pairs with an optional key in both directions. WriteContext nests Context,
 * PlanNote, Focused and Coverage, and reuses WritePassage, WriteWork and WriteResearchDocument in
 * its lists, as WriteNotesSearch and WriteMentions also do.
 */
#include "orvale/api/writing_material_models.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// Positional initialisation in the member order start, end, text; reordering the members would
// still compile but would swap start and end.
WritePassage::Excerpt WritePassage::Excerpt::decode(const JSONObjectReader& r) {
  return {r.required<std::int64_t>("start"), r.required<std::int64_t>("end"), r.required<std::string>("text")};
}

void WritePassage::Excerpt::encode(JSONObjectWriter& w) const {
  w.write("start", start);
  w.write("end", end);
  w.write("text", text);
}

// Seven keys are required, and excerpt, year, page, section, score and reasons may be missing;
// pageLabel is required while page is not, so a passage can carry a label without a number.
WritePassage WritePassage::decode(const JSONObjectReader& r) {
  return {
      .excerpt = r.optional<Excerpt>("excerpt"),
      .chunkId = r.required<std::string>("chunkId"),
      .itemKey = r.required<std::string>("itemKey"),
      .attachmentKey = r.required<std::string>("attachmentKey"),
      .title = r.required<std::string>("title"),
      .creators = r.required<std::string>("creators"),
      .year = r.optional<std::string>("year"),
      .page = r.optional<std::int64_t>("page"),
      .pageLabel = r.required<std::string>("pageLabel"),
      .text = r.required<std::string>("text"),
      .section = r.optional<std::string>("section"),
      .score = r.optional<double>("score"),
      .reasons = r.optional<std::vector<std::string>>("reasons"),
  };
}

void WritePassage::encode(JSONObjectWriter& w) const {
  w.writeIfPresent("excerpt", excerpt);
  w.write("chunkId", chunkId);
  w.write("itemKey", itemKey);
  w.write("attachmentKey", attachmentKey);
  w.write("title", title);
  w.write("creators", creators);
  w.writeIfPresent("year", year);
  w.writeIfPresent("page", page);
  w.write("pageLabel", pageLabel);
  w.write("text", text);
  w.writeIfPresent("section", section);
  w.writeIfPresent("score", score);
  w.writeIfPresent("reasons", reasons);
}

// Unlike WritePassage, a work's year is a required string; note, synopsis and pinned may be
// absent.
WriteWork WriteWork::decode(const JSONObjectReader& r) {
  return {
      .itemKey = r.required<std::string>("itemKey"),
      .title = r.required<std::string>("title"),
      .creators = r.required<std::string>("creators"),
      .year = r.required<std::string>("year"),
      .note = r.optional<std::string>("note"),
      .synopsis = r.optional<std::string>("synopsis"),
      .pinned = r.optional<bool>("pinned"),
  };
}

void WriteWork::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("title", title);
  w.write("creators", creators);
  w.write("year", year);
  w.writeIfPresent("note", note);
  w.writeIfPresent("synopsis", synopsis);
  w.writeIfPresent("pinned", pinned);
}

// Only id, title and url are required; a document may name one itemKey, a list of itemKeys, both
// or neither.
WriteResearchDocument WriteResearchDocument::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .title = r.required<std::string>("title"),
      .kind = r.optional<std::string>("kind"),
      .excerpt = r.optional<std::string>("excerpt"),
      .url = r.required<std::string>("url"),
      .itemKey = r.optional<std::string>("itemKey"),
      .itemKeys = r.optional<std::vector<std::string>>("itemKeys"),
  };
}

void WriteResearchDocument::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.writeIfPresent("kind", kind);
  w.writeIfPresent("excerpt", excerpt);
  w.write("url", url);
  w.writeIfPresent("itemKey", itemKey);
  w.writeIfPresent("itemKeys", itemKeys);
}

// All six keys are required, hasWriting included.
WriteContext::Context WriteContext::Context::decode(const JSONObjectReader& r) {
  return {
      .documentId = r.required<std::string>("documentId"),
      .nodeId = r.required<std::string>("nodeId"),
      .title = r.required<std::string>("title"),
      .synopsis = r.required<std::string>("synopsis"),
      .selection = r.required<std::string>("selection"),
      .hasWriting = r.required<bool>("hasWriting"),
  };
}

void WriteContext::Context::encode(JSONObjectWriter& w) const {
  w.write("documentId", documentId);
  w.write("nodeId", nodeId);
  w.write("title", title);
  w.write("synopsis", synopsis);
  w.write("selection", selection);
  w.write("hasWriting", hasWriting);
}

// Positional: id first, then text.
WriteContext::PlanNote WriteContext::PlanNote::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::string>("text")};
}

void WriteContext::PlanNote::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("text", text);
}

// The work is a nested object, and passages and annotations must be present as arrays.
WriteContext::Focused WriteContext::Focused::decode(const JSONObjectReader& r) {
  return {
      .work = r.required<WriteWork>("work"),
      .relevance = r.required<std::string>("relevance"),
      .passages = r.required<std::vector<WritePassage>>("passages"),
      .annotations = r.required<std::vector<WritePassage>>("annotations"),
  };
}

void WriteContext::Focused::encode(JSONObjectWriter& w) const {
  w.write("work", work);
  w.write("relevance", relevance);
  w.write("passages", passages);
  w.write("annotations", annotations);
}

// Positional in the member order indexed, indexable, pending; all three are int64, so a reordering
// would compile and swap the counts.
WriteContext::Coverage WriteContext::Coverage::decode(const JSONObjectReader& r) {
  return {r.required<std::int64_t>("indexed"), r.required<std::int64_t>("indexable"),
          r.required<std::int64_t>("pending")};
}

void WriteContext::Coverage::encode(JSONObjectWriter& w) const {
  w.write("indexed", indexed);
  w.write("indexable", indexable);
  w.write("pending", pending);
}

// research, focused and coverage are optional; the context and the five lists must all be present.
WriteContext WriteContext::decode(const JSONObjectReader& r) {
  return {
      .context = r.required<Context>("context"),
      .planNotes = r.required<std::vector<PlanNote>>("planNotes"),
      .works = r.required<std::vector<WriteWork>>("works"),
      .research = r.optional<std::vector<WriteResearchDocument>>("research"),
      .sectionPassages = r.required<std::vector<WritePassage>>("sectionPassages"),
      .annotations = r.required<std::vector<WritePassage>>("annotations"),
      .libraryPassages = r.required<std::vector<WritePassage>>("libraryPassages"),
      .focused = r.optional<Focused>("focused"),
      .coverage = r.optional<Coverage>("coverage"),
  };
}

// WritingDesk::encode calls this on its own writer, so in a desk's JSON these keys sit beside
// earlier and analysis.
void WriteContext::encode(JSONObjectWriter& w) const {
  w.write("context", context);
  w.write("planNotes", planNotes);
  w.write("works", works);
  w.writeIfPresent("research", research);
  w.write("sectionPassages", sectionPassages);
  w.write("annotations", annotations);
  w.write("libraryPassages", libraryPassages);
  w.writeIfPresent("focused", focused);
  w.writeIfPresent("coverage", coverage);
}

// Positional: notes, then reason, which may be missing.
WriteNotesSearch WriteNotesSearch::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<WritePassage>>("notes"), r.optional<std::string>("reason")};
}

void WriteNotesSearch::encode(JSONObjectWriter& w) const {
  w.write("notes", notes);
  w.writeIfPresent("reason", reason);
}

// All three lists are required, and the summaries reuse WriteResearchDocument.
WriteMentions WriteMentions::decode(const JSONObjectReader& r) {
  return {
      .works = r.required<std::vector<WriteWork>>("works"),
      .annotations = r.required<std::vector<WritePassage>>("annotations"),
      .summaries = r.required<std::vector<WriteResearchDocument>>("summaries"),
  };
}

void WriteMentions::encode(JSONObjectWriter& w) const {
  w.write("works", works);
  w.write("annotations", annotations);
  w.write("summaries", summaries);
}

}  // namespace orvale::api
