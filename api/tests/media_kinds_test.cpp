/*
 * Checks the library's media-format table against a separately kept copy of the service's list.
 * Also tests how a declared content type and a file name together pick a row. Lookup trims spaces
 * and ignores case and parameters. A specific declared type wins over the extension, while
 * text/plain and octet-stream give way to a known extension. resolveContentType picks the type to
 * send, lower-cased and without parameters, and refuses line breaks. Each MediaKind round-trips
 * through its raw string and JSON, which are case-sensitive.
 */
#include "orvale/api/media_kinds.hpp"

#include <gtest/gtest.h>

#include <set>

#include "orvale/api/errors.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {
namespace {

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  // A comma goes before every part but the first, so an empty list gives "".
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// The service's list, transcribed on its own so a slip in the library's table shows.
const std::vector<std::string> kExpectedRows = {
    "pdf|pdf|application/pdf|.pdf|1",
    "docx|document|application/vnd.openxmlformats-officedocument.wordprocessingml.document|.docx|1",
    "doc|document|application/msword|.doc|0",
    "odt|document|application/vnd.oasis.opendocument.text|.odt|1",
    "rtf|document|application/rtf,text/rtf|.rtf|1",
    "markdown|markdown|text/markdown,text/x-markdown|.md,.markdown|1",
    "html|html|text/html,application/xhtml+xml|.html,.htm,.xhtml|1",
    "text|text|text/plain|.txt,.text|1",
    "epub|epub|application/epub+zip|.epub|1",
    "mp3|audio|audio/mpeg,audio/mp3|.mp3|0",
    "m4a|audio|audio/mp4,audio/x-m4a,audio/m4a|.m4a|0",
    "aac|audio|audio/aac|.aac|0",
    "wav|audio|audio/wav,audio/x-wav,audio/wave,audio/vnd.wave|.wav|0",
    "flac|audio|audio/flac,audio/x-flac|.flac|0",
    "ogg|audio|audio/ogg|.ogg,.oga|0",
    "opus|audio|audio/opus|.opus|0",
    "aiff|audio|audio/aiff,audio/x-aiff|.aif,.aiff|0",
    "wma|audio|audio/x-ms-wma|.wma|0",
    "mp4|video|video/mp4|.mp4|0",
    "m4v|video|video/x-m4v|.m4v|0",
    "mov|video|video/quicktime|.mov|0",
    "webm|video|video/webm,audio/webm|.webm|0",
    "mkv|video|video/x-matroska|.mkv|0",
    "avi|video|video/x-msvideo,video/avi|.avi|0",
    "ogv|video|video/ogg|.ogv|0",
    "jpeg|image|image/jpeg|.jpg,.jpeg|0",
    "png|image|image/png|.png|0",
    "tiff|image|image/tiff|.tif,.tiff|0",
    "gif|image|image/gif|.gif|0",
    "webp|image|image/webp|.webp|0",
    "heic|image|image/heic,image/heif|.heic,.heif|0",
    "csv|table|text/csv|.csv|1",
    "tsv|table|text/tab-separated-values|.tsv,.tab|1",
    "xlsx|table|application/vnd.openxmlformats-officedocument.spreadsheetml.sheet|.xlsx|1",
    "xls|table|application/vnd.ms-excel|.xls|0",
    "ods|table|application/vnd.oasis.opendocument.spreadsheet|.ods|1",
    "parquet|table|application/vnd.apache.parquet|.parquet|1",
    "json|structured|application/json|.json|1",
    "jsonl|structured|application/x-ndjson,application/jsonl|.jsonl,.ndjson|1",
    "xml|structured|application/xml,text/xml|.xml|1",
};

// Each row is rebuilt in the same name|kind|types|extensions|indexed form, so the two lists
// compare whole, order included. The 40 rows list 56 types and 51 extensions in all. The map sizes
// therefore show that no type or extension belongs to two rows.
TEST(MediaKinds, TableMatchesTheServiceList) {
  std::vector<std::string> rows;
  for (const MediaFormat& f : MediaKinds::formats())
    rows.push_back(f.name + "|" + std::string(toRaw(f.kind)) + "|" + join(f.contentTypes) + "|" + join(f.extensions) +
                   "|" + (f.indexed ? "1" : "0"));
  EXPECT_EQ(rows, kExpectedRows);
  EXPECT_EQ(MediaKinds::byType().size(), 56u);
  EXPECT_EQ(MediaKinds::byExtension().size(), 51u);
  EXPECT_EQ(MediaKinds::plainText().name, "text");
}

// Every type and extension of every row finds that row, whatever its casing and parameters.
TEST(MediaKinds, EveryTypeAndExtensionFindsItsRow) {
  for (const MediaFormat& row : MediaKinds::formats()) {
    for (const std::string& type : row.contentTypes) {
      // format() returns a pointer into the table, so the test checks for the very row, not an
      // equal copy.
      EXPECT_EQ(MediaKinds::format(type), &row) << type;
      EXPECT_EQ(MediaKinds::format(" " + unicode::toUpper(type) + " ; charset=UTF-8"), &row) << type;
      // A matching declared type wins over an unrelated file name, and a trailing ";" with no
      // parameters is ignored.
      EXPECT_EQ(MediaKinds::format("\t" + type + ";", "unrelated.bin"), &row) << type;
      // The sent type is the declared type lower-cased with its parameters dropped.
      EXPECT_EQ(MediaKinds::resolveContentType("", unicode::toUpper(type) + ";q=1"), type);
    }
    for (const std::string& extension : row.extensions) {
      EXPECT_EQ(MediaKinds::format("", "Scan 1" + extension), &row) << extension;
      // A declared octet-stream gives way to the extension. Whitespace around the file name is
      // trimmed, and the extension's case is ignored.
      EXPECT_EQ(MediaKinds::format("application/octet-stream", "  a.b" + unicode::toUpper(extension) + "\t"), &row)
          << extension;
      EXPECT_EQ(MediaKinds::kind("", "x" + extension), row.kind);
      EXPECT_EQ(MediaKinds::isIndexable("", "x" + extension), row.indexed);
      // For an extension alone, the sent type is the row's first listed type; for ".m4a" that is
      // audio/mp4.
      EXPECT_EQ(MediaKinds::resolveContentType("x" + unicode::toUpper(extension)), row.contentTypes.front());
    }
  }
}

TEST(MediaKinds, ResolutionOrder) {
  struct Case {
    std::string declared, filename;
    std::optional<std::string> row;
  };
  // An unknown text/ type falls back to the text row, yet still gives way to a known extension.
  // Because a line break is not trimmed, "text/csv\n" is read as such an unknown text/ type.
  // "video/mp4\n" has no such fallback and finds no row.
  const std::vector<Case> cases = {
      {"Video/QuickTime; codecs=hvc1", "", "mov"},
      {"text/plain", "essay.MD", "markdown"},  // text/plain gives way to a known extension
      {"text/plain", "essay.log", "text"},
      {"TEXT/PLAIN; charset=utf-8", "", "text"},
      {"application/octet-stream", "scan.tif", "tiff"},
      {"application/octet-stream", "", std::nullopt},
      {"application/unknown", "notes", std::nullopt},
      {"application/pdf", "x.docx", "pdf"},  // a specific type beats the extension
      {"audio/webm", "", "webm"},
      {"text/x-log", "", "text"},
      {"text/x-log", "data.csv", "csv"},
      {"image/svg+xml", "", std::nullopt},
      {"image/svg+xml", "a.png", "png"},
      {"", ".json", std::nullopt},  // a leading dot is no extension
      {"", "  data.JSONL  ", "jsonl"},
      {"", "Clip.Final.MOV", "mov"},
      {"", "archive.", std::nullopt},
      {";text/csv", "", "csv"},  // the first non-empty piece counts
      {";;", "a.pdf", "pdf"},
      {"\xE2\x80\x83video/mp4\xC2\xA0", "", "mp4"},  // every kind of space is trimmed
      {"video/mp4\n", "", std::nullopt},             // line breaks are not
      {"text/csv\n", "", "text"},
  };
  for (const Case& c : cases) {
    const MediaFormat* f = MediaKinds::format(c.declared, c.filename);
    EXPECT_EQ(f ? std::optional(f->name) : std::nullopt, c.row) << "'" << c.declared << "' '" << c.filename << "'";
    EXPECT_EQ(MediaKinds::kind(c.declared, c.filename), f ? std::optional(f->kind) : std::nullopt);
    // isIndexable is true only when a row is found and that row is marked indexed.
    EXPECT_EQ(MediaKinds::isIndexable(c.declared, c.filename), f && f->indexed);
  }
  // With no file name the mov row decides, and it is not indexed. text/x-log falls back to the
  // indexed text row.
  EXPECT_FALSE(MediaKinds::isIndexable("Video/QuickTime; codecs=hvc1"));
  EXPECT_TRUE(MediaKinds::isIndexable("text/x-log"));
}

TEST(MediaKinds, ContentTypeToSend) {
  struct Case {
    std::string filename, declared, expected;
  };
  // Generic binary types such as binary/octet-stream give way to the extension, and anything still
  // unknown is sent as application/octet-stream. A declared text/plain is kept even for a .md
  // file.
  const std::vector<Case> cases = {
      {"IMG_0001.MOV", "", "video/quicktime"},
      {"IMG_0001.MOV", "binary/octet-stream", "video/quicktime"},
      {"IMG_0001.MOV", "application/binary", "video/quicktime"},
      {"IMG_0001.MOV", "Application/X-Custom; v=2", "application/x-custom"},
      {"clip", "", "application/octet-stream"},
      {"clip.xyz", "application/unknown", "application/octet-stream"},
      {"a.txt", "text/plain", "text/plain"},  // weak types play no part here
      {"a.md", "text/plain", "text/plain"},
      {"photo.HEIF", " ; ", "image/heic"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MediaKinds::resolveContentType(c.filename, c.declared), c.expected) << c.declared;
}

// A CR or LF anywhere in the declared type throws InvalidRequestError, so the type cannot add a
// header line.
TEST(MediaKinds, ContentTypeWithALineBreakIsRefused) {
  for (const std::string declared : {"video/mp4\r\nX-Evil: 1", "video/mp4\n", "text/plain\rx"})
    EXPECT_THROW(MediaKinds::resolveContentType("a.mp4", declared), InvalidRequestError) << declared;
}

TEST(MediaKinds, KindCodesAsItsExactRawString) {
  // There are 11 kinds, from pdf first to structured last.
  EXPECT_EQ(allMediaKinds().size(), 11u);
  EXPECT_EQ(allMediaKinds().front(), MediaKind::pdf);
  EXPECT_EQ(allMediaKinds().back(), MediaKind::structured);
  for (MediaKind kind : allMediaKinds()) {
    EXPECT_EQ(fromRaw<MediaKind>(toRaw(kind)), kind);
    EXPECT_EQ(decodeJSON<MediaKind>(encodeJSON(kind)), kind);
  }
  EXPECT_EQ(decodeJSON<MediaKind>("\"structured\""), MediaKind::structured);
  // A raw kind string must match exactly in JSON and in fromRaw, so a capitalised name is
  // rejected.
  EXPECT_THROW(decodeJSON<MediaKind>("\"Structured\""), DecodingError);
  EXPECT_EQ(fromRaw<MediaKind>("Video"), std::nullopt);
}

}  // namespace
}  // namespace orvale::api
