// Decoding and encoding of library items, search pages, templates, attachments and children, and
// which attachments are PDFs a caller can open.

#include "orvale/api/library_item_models.hpp"

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;

LibrarySearchItem searchItem(std::string creators, std::vector<std::string> tags = {},
                             std::optional<std::string> estcId = std::nullopt) {
  // The helper fixes key "K" and empty texts and collections, so each case varies only creators,
  // tags and estcId.
  return {"K", "", "", "", std::move(creators), {}, std::move(tags), std::move(estcId)};
}

TEST(LibrarySearchItemModel, CreatorsFallBackToAuthorsAndOddListsReadEmpty) {
  // A string "creators" is kept as is, even when empty. Otherwise "authors" is joined with "; ",
  // but only if it is a list of strings; anything else gives "". Tags follow the same
  // all-strings-or-nothing rule. An empty or non-string estcId is absent. Wrong-typed texts, or a
  // missing or null key, fail the decode.
  expectDecoding<LibrarySearchItem>({
      {"creators as text", R"({"key":"K","creators":"Ada; Bo"})", searchItem("Ada; Bo")},
      {"empty creators beside authors", R"({"key":"K","creators":"","authors":["X"]})", searchItem("")},
      {"creators as objects, authors listed", R"({"key":"K","creators":[{"name":"x"}],"authors":["Ada","Bo"]})",
       searchItem("Ada; Bo")},
      {"null creators, authors listed", R"({"key":"K","creators":null,"authors":["Ada"]})", searchItem("Ada")},
      {"authors empty", R"({"key":"K","authors":[]})", searchItem("")},
      {"authors holding a number", R"({"key":"K","authors":["Ada",3]})", searchItem("")},
      {"authors as text", R"({"key":"K","authors":"Ada"})", searchItem("")},
      {"neither", R"({"key":"K"})", searchItem("")},
      {"tags as text give none", R"({"key":"K","tags":"a"})", searchItem("")},
      {"tags with a number give none", R"({"key":"K","tags":["a",1],"collections":{}})", searchItem("")},
      {"tags kept", R"({"key":"K","tags":["a","b"]})", searchItem("", {"a", "b"})},
      {"estcId empty is absent", R"({"key":"K","estcId":""})", searchItem("")},
      {"estcId as a number is absent", R"({"key":"K","estcId":12})", searchItem("")},
      {"estcId kept", R"({"key":"K","estcId":"T1"})", searchItem("", {}, "T1")},
      {"null texts default", R"({"key":"K","itemType":null,"title":null,"date":null})", searchItem("")},
      {"itemType as a number fails", R"({"key":"K","itemType":3})", std::nullopt},
      {"title as a list fails", R"({"key":"K","title":[]})", std::nullopt},
      {"no key fails", R"({"title":"T"})", std::nullopt},
      {"null key fails", R"({"key":null})", std::nullopt},
  });
}

TEST(LibrarySearchItemModel, EncodesTheDisplayLineAndNeverAuthors) {
  // The unknown "extra" key is ignored, and authors fold into creators as "A; B".
  auto item = decodeJSON<LibrarySearchItem>(R"({"key":"K","itemType":"book","authors":["A","B"],"extra":1})");
  // Only the folded creators line goes out, never "authors", and estcId is omitted while absent.
  EXPECT_EQ(encodeJSON(item),
            R"({"key":"K","itemType":"book","title":"","date":"","creators":"A; B","collections":[],"tags":[]})");
  item.estcId = "T1";
  // With estcId set, encoding then decoding must give back an equal item.
  EXPECT_EQ(decodeJSON<LibrarySearchItem>(encodeJSON(item)), item);
}

TEST(LibrarySearchReplyModel, EveryKeyIsRequired) {
  const std::string valid = R"({"count":1,"start":0,"total":9,"items":[{"key":"K","authors":["A"]}]})";
  tests::expectRequiredKeys<LibrarySearchReply>(valid, {"count", "start", "total", "items"});
  // A single badly typed item, or a fractional count, fails the whole page.
  expectDecoding<LibrarySearchReply>({
      {"a page", valid, LibrarySearchReply{1, 0, 9, {searchItem("A")}}},
      {"an item of the wrong type fails the page",
       R"({"count":1,"start":0,"total":1,"items":[{"key":"K","itemType":1}]})", std::nullopt},
      {"a fractional count fails", R"({"count":1.5,"start":0,"total":1,"items":[]})", std::nullopt},
  });
  EXPECT_EQ(encodeJSON(LibrarySearchReply{0, 5, 7, {}}), R"({"count":0,"start":5,"total":7,"items":[]})");
}

TEST(LibraryItemTemplateModel, EveryKeyIsOptionalButTyped) {
  // Every key may be missing or null, but a present key of the wrong type still fails.
  expectDecoding<LibraryItemTemplate>({
      {"only an error", R"({"error":"Unknown item type"})",
       LibraryItemTemplate{std::nullopt, std::nullopt, std::nullopt, "Unknown item type"}},
      {"a template", R"({"itemType":"book","fields":["title"],"creatorTypes":["author"],"error":null})",
       LibraryItemTemplate{"book", std::vector<std::string>{"title"}, std::vector<std::string>{"author"},
                           std::nullopt}},
      {"fields as text fail", R"({"fields":"title"})", std::nullopt},
  });
}

TEST(LibraryCreatorModel, AbsentAndEmptyNamesDifferOnTheWire) {
  // An absent name is left out of the encoding, while an empty name is written as "".
  EXPECT_EQ(encodeJSON(LibraryCreator{"author", "Ada", "Lovelace", std::nullopt}),
            R"({"creatorType":"author","firstName":"Ada","lastName":"Lovelace"})");
  EXPECT_EQ(encodeJSON(LibraryCreator{"author", "", "", ""}),
            R"({"creatorType":"author","firstName":"","lastName":"","name":""})");
  // A null name decodes as absent, and a missing lastName fails.
  expectDecoding<LibraryCreator>({
      {"name null", R"({"creatorType":"a","firstName":"f","lastName":"l","name":null})",
       LibraryCreator{"a", "f", "l", std::nullopt}},
      {"no lastName fails", R"({"creatorType":"a","firstName":"f"})", std::nullopt},
  });
}

// The keys are in the order the encoder writes them, since the attachment test compares the
// encoding with this text byte for byte.
const std::string kAttachment = R"({"key":"A1","title":"Scan","filename":"scan.pdf","contentType":"application/pdf",)"
                                R"("linkMode":"imported_file","downloadable":true})";

// The helper fixes key "A", title "t", linkMode imported_file and no md5.
LibraryAttachmentRef attachment(std::string contentType, std::string filename, bool downloadable = true) {
  return {"A", "t", std::move(filename), std::move(contentType), "imported_file", downloadable, std::nullopt};
}

TEST(LibraryAttachmentRefModel, StrictExceptForMD5) {
  // All six listed keys are required. md5 alone may be missing, stays out of the encoding when
  // absent, and round-trips when set.
  tests::expectRequiredKeys<LibraryAttachmentRef>(
      kAttachment, {"key", "title", "filename", "contentType", "linkMode", "downloadable"});
  auto decoded = decodeJSON<LibraryAttachmentRef>(kAttachment);
  EXPECT_EQ(decoded.md5, std::nullopt);
  EXPECT_EQ(encodeJSON(decoded), kAttachment);
  decoded.md5 = "abc";
  EXPECT_EQ(decodeJSON<LibraryAttachmentRef>(encodeJSON(decoded)), decoded);
}

TEST(LibraryAttachmentRefModel, WhatCountsAsAPDF) {
  struct Case {
    std::string contentType, filename;
    bool isPDF;
  };
  // A content type naming pdf in any of these forms counts, ignoring case. So does a filename
  // ending in ".pdf" in any case, even under application/octet-stream. "scan.pdf.txt" and "a.pdfx"
  // do not count.
  const std::vector<Case> cases = {
      {"application/pdf", "notes.txt", true},
      {"Application/PDF", "", true},
      {"APPLICATION/X-PDF", "scan.bin", true},
      {"application/vnd.acme.pdf+xml", "x", true},
      {"", "SCAN.PDF", true},
      {"", "Straße.Pdf", true},
      {"application/octet-stream", "scan.pdf", true},
      {"text/plain", "scan.pdf.txt", false},
      {"text/plain", "a.pdfx", false},
      {"image/jpeg", "scan.jpg", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType + " | " + c.filename);
    EXPECT_EQ(attachment(c.contentType, c.filename).isPDF(), c.isPDF);
    EXPECT_EQ(attachment(c.contentType, c.filename).isOpenablePDF(), c.isPDF);
    // Openable means a PDF that is also downloadable, so the same attachment with downloadable
    // false is never openable.
    EXPECT_FALSE(attachment(c.contentType, c.filename, false).isOpenablePDF()) << "not downloadable";
  }
}

TEST(LibraryAttachmentRefModel, MediaKindFollowsTheFormatTable) {
  EXPECT_EQ(attachment("application/pdf", "x").mediaKind(), MediaKind::pdf);
  // With a generic content type the filename extension decides, ignoring case. An unknown type
  // with no extension gives no kind.
  EXPECT_EQ(attachment("text/plain", "notes.md").mediaKind(), MediaKind::markdown);
  EXPECT_EQ(attachment("application/octet-stream", "photo.JPG").mediaKind(), MediaKind::image);
  EXPECT_EQ(attachment("application/x-unknown", "blob").mediaKind(), std::nullopt);
}

TEST(LibraryChildrenReplyModel, LenientContainersStrictElements) {
  // The container keys (the flags, textSource, item_key, attachments and notes) may be missing or
  // null and then take defaults. The elements inside them are strict.
  const LibraryChildrenReply empty{std::nullopt, std::nullopt, std::nullopt, "", {}, {}};
  auto withSource = empty;
  withSource.textSource = ItemTextSource{"", "", "", "", 0, 0};
  auto full = empty;
  full.hasSourceContent = true;
  full.hasImages = false;
  full.textSource = ItemTextSource{"ocr", "scan", "print", "OCR", 2, 3400};
  full.itemKey = "K";
  full.attachments = {decodeJSON<LibraryAttachmentRef>(kAttachment)};
  // The second note comes from an empty object, which decodes to an empty key and note.
  full.notes = {{"N1", "<p>x</p>"}, {"", ""}};
  expectDecoding<LibraryChildrenReply>({
      {"empty object", "{}", empty},
      {"nulls", R"({"hasSourceContent":null,"textSource":null,"item_key":null,"attachments":null,"notes":null})",
       empty},
      {"empty text source", R"({"textSource":{}})", withSource},
      {"text source as text fails", R"({"textSource":"ocr"})", std::nullopt},
      {"camelCase itemKey ignored", R"({"itemKey":"K"})", empty},
      {"an attachment without downloadable fails",
       R"({"attachments":[{"key":"A","title":"","filename":"","contentType":"","linkMode":"l"}]})", std::nullopt},
      {"an attachment without linkMode fails",
       R"({"attachments":[{"key":"A","title":"","filename":"","contentType":"","downloadable":true}]})", std::nullopt},
      {"a note key of the wrong type fails", R"({"notes":[{"key":1}]})", std::nullopt},
      {"hasImages as text fails", R"({"hasImages":"yes"})", std::nullopt},
      {"everything",
       R"({"hasSourceContent":true,"hasImages":false,"item_key":"K","attachments":[)" + kAttachment +
           R"(],"notes":[{"key":"N1","note":"<p>x</p>"},{}],)"
           R"("textSource":{"kind":"ocr","origin":"scan","hand":"print","label":"OCR","files":2,"chars":3400}})",
       full},
  });
  // An empty reply still writes attachments, notes and item_key, while absent flags and textSource
  // are left out.
  EXPECT_EQ(encodeJSON(empty), R"({"attachments":[],"notes":[],"item_key":""})");
  EXPECT_EQ(decodeJSON<LibraryChildrenReply>(encodeJSON(full)), full);
  // The encoder writes attachments first and places hasImages directly before notes.
  EXPECT_TRUE(encodeJSON(full).starts_with(R"({"attachments":[)"));
  EXPECT_NE(encodeJSON(full).find(R"("hasImages":false,"notes":)"), std::string::npos);
}

TEST(LibraryChildrenReplyModel, OpenablePDFsKeepReplyOrder) {
  LibraryChildrenReply reply{};
  auto first = attachment("application/pdf", "a.pdf");
  first.key = "P1";
  auto locked = attachment("application/pdf", "b.pdf", false);
  auto text = attachment("text/plain", "c.txt");
  auto second = attachment("", "d.PDF");
  second.key = "P2";
  reply.attachments = {first, locked, text, second};
  // Only downloadable PDFs are kept, in reply order. The locked PDF and the text file drop out,
  // while "d.PDF" counts by its filename.
  EXPECT_EQ(reply.openablePDFs(), (std::vector<LibraryAttachmentRef>{first, second}));
  // A default reply with no attachments yields an empty list.
  EXPECT_TRUE(LibraryChildrenReply{}.openablePDFs().empty());
}

}  // namespace
}  // namespace orvale::api
