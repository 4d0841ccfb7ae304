// The writing material's fixtures: one passage of a thesis on a parish's charters.

#include "orvale/testing/fake_writing_material.hpp"

namespace orvale::testkit {

namespace {

// The same passage object appears in the context, desk and mentions replies, so a test can match
// one passage across endpoints; its excerpt text repeats words from the passage's own text.
const std::string kFakeWritePassage =
    R"({"excerpt":{"start":4,"end":19,"text":"granted by seal"},"chunkId":"c1","itemKey":"K1","attachmentKey":"A1",)"
    R"("title":"Charters of the parish","creators":"Doe, J.","year":"1901","page":12,"pageLabel":"xii",)"
    R"("text":"Land granted by seal to the abbey.","section":"Grants","score":0.82,"reasons":["topic"]})";
const std::string kFakeWriteNote =
    R"({"chunkId":"note-1","itemKey":"K1","attachmentKey":"","title":"Charters of the parish","creators":"Doe, J.",)"
    R"("pageLabel":"","text":"Compare the witness lists."})";
const std::string kFakeWriteWork =
    R"({"itemKey":"K1","title":"Charters of the parish","creators":"Doe, J.","year":"1901","pinned":true})";
const std::string kFakeWriteResearch =
    R"({"id":"r1","title":"Witnesses","kind":"synthesis","url":"https://orvale.test/r/r1","itemKeys":["K1"]})";
// A JSON object's members without the outer braces: contextReply wraps it as it is, while
// deskReply appends the "earlier" and "analysis" members before closing the brace. Coverage
// reports 40 of 42 indexable items indexed and 2 pending.
const std::string kFakeWriteMaterial =
    R"("context":{"documentId":"d1","nodeId":"n1","title":"Grants","synopsis":"Who gave what","selection":"",)"
    R"("hasWriting":true},"planNotes":[{"id":"p1","text":"Start with the abbey."}],"works":[)" +
    kFakeWriteWork + R"(],"research":[)" + kFakeWriteResearch + R"(],"sectionPassages":[)" + kFakeWritePassage +
    R"(],"annotations":[],"libraryPassages":[],"coverage":{"indexed":40,"indexable":42,"pending":2})";

}  // namespace

// Each reply is a function-local static, built once on first call with thread-safe initialization,
// so the returned reference stays valid for the rest of the program.
const std::string& FakeWritingMaterial::contextReply() {
  static const std::string reply = "{" + kFakeWriteMaterial + "}";
  return reply;
}

const std::string& FakeWritingMaterial::notesReply() {
  static const std::string reply = R"({"notes":[)" + kFakeWriteNote + "]}";
  return reply;
}

const std::string& FakeWritingMaterial::searchReply() {
  static const std::string reply = R"({"notes":[)" + kFakeWriteNote + R"(],"reason":"matched the note text"})";
  return reply;
}

const std::string& FakeWritingMaterial::mentionsReply() {
  static const std::string reply =
      R"({"works":[)" + kFakeWriteWork + R"(],"annotations":[)" + kFakeWritePassage + R"(],"summaries":[]})";
  return reply;
}

// The desk reply is the full context material plus one earlier plan-note hit, whose locator points
// back at plan note p1 in node n1, and a null analysis.
const std::string& FakeWritingMaterial::deskReply() {
  static const std::string reply =
      "{" + kFakeWriteMaterial +
      R"(,"earlier":[{"id":"e1","kind":"plan_note","originId":"p1","title":"Plan","text":"Start with the abbey.",)"
      R"("itemKeys":[],"locator":{"documentId":"d1","nodeId":"n1","noteId":"p1"},"score":0.9,)"
      R"("reasons":["same node"]}],)"
      R"("analysis":null})";
  return reply;
}

// Registers a 200 reply for each of the six write endpoints; section notes and item notes answer
// with the same body.
FakeWritingMaterial::FakeWritingMaterial(FakeService& service) {
  service.reply("POST", "/api/write/context", 200, contextReply());
  service.reply("GET", "/api/write/section-notes", 200, notesReply());
  service.reply("GET", "/api/write/item-notes", 200, notesReply());
  service.reply("GET", "/api/write/note-search", 200, searchReply());
  service.reply("GET", "/api/write/mentions", 200, mentionsReply());
  service.reply("POST", "/api/write/desk", 200, deskReply());
}

}  // namespace orvale::testkit
