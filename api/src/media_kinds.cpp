/*
 * Maps a declared content type and a filename to a media format and its kind. A fixed table of
 * formats is indexed once, by content type and by extension. format() weighs the normalised type
 * against the lowercased extension to choose a row, and kind and isIndexable read from that row.
 * resolveContentType picks the type to declare for a file. Kind names convert to and from strings
 * through kKindNames.
 */
#include "orvale/api/media_kinds.hpp"

#include <array>

#include "orvale/api/errors.hpp"
#include "orvale/api/unicode.hpp"
#include "orvale/api/url.hpp"

namespace orvale::api {
namespace {

// toRaw, fromRaw and allMediaKinds all scan this table: a kind not listed here gets an empty name,
// and allMediaKinds follows this order.
constexpr std::array<std::pair<MediaKind, std::string_view>, 11> kKindNames{{
    {MediaKind::pdf, "pdf"},
    {MediaKind::document, "document"},
    {MediaKind::markdown, "markdown"},
    {MediaKind::html, "html"},
    {MediaKind::text, "text"},
    {MediaKind::epub, "epub"},
    {MediaKind::audio, "audio"},
    {MediaKind::video, "video"},
    {MediaKind::image, "image"},
    {MediaKind::table, "table"},
    {MediaKind::structured, "structured"},
}};

using K = MediaKind;

// The service's list of accepted formats. Content types and extensions are unique across rows.
std::vector<MediaFormat> makeFormats() {
  // Each row gives name, kind, content types, extensions and the indexed flag; types are lowercase
  // and extensions carry the leading dot, matching what normalise and ext produce.
  return {
      {"pdf", K::pdf, {"application/pdf"}, {".pdf"}, true},
      {"docx",
       K::document,
       {"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
       {".docx"},
       true},
      {"doc", K::document, {"application/msword"}, {".doc"}, false},
      {"odt", K::document, {"application/vnd.oasis.opendocument.text"}, {".odt"}, true},
      {"rtf", K::document, {"application/rtf", "text/rtf"}, {".rtf"}, true},
      {"markdown", K::markdown, {"text/markdown", "text/x-markdown"}, {".md", ".markdown"}, true},
      {"html", K::html, {"text/html", "application/xhtml+xml"}, {".html", ".htm", ".xhtml"}, true},
      {"text", K::text, {"text/plain"}, {".txt", ".text"}, true},
      {"epub", K::epub, {"application/epub+zip"}, {".epub"}, true},
      {"mp3", K::audio, {"audio/mpeg", "audio/mp3"}, {".mp3"}, false},
      {"m4a", K::audio, {"audio/mp4", "audio/x-m4a", "audio/m4a"}, {".m4a"}, false},
      {"aac", K::audio, {"audio/aac"}, {".aac"}, false},
      {"wav", K::audio, {"audio/wav", "audio/x-wav", "audio/wave", "audio/vnd.wave"}, {".wav"}, false},
      {"flac", K::audio, {"audio/flac", "audio/x-flac"}, {".flac"}, false},
      {"ogg", K::audio, {"audio/ogg"}, {".ogg", ".oga"}, false},
      {"opus", K::audio, {"audio/opus"}, {".opus"}, false},
      {"aiff", K::audio, {"audio/aiff", "audio/x-aiff"}, {".aif", ".aiff"}, false},
      {"wma", K::audio, {"audio/x-ms-wma"}, {".wma"}, false},
      {"mp4", K::video, {"video/mp4"}, {".mp4"}, false},
      {"m4v", K::video, {"video/x-m4v"}, {".m4v"}, false},
      {"mov", K::video, {"video/quicktime"}, {".mov"}, false},
      {"webm", K::video, {"video/webm", "audio/webm"}, {".webm"}, false},
      {"mkv", K::video, {"video/x-matroska"}, {".mkv"}, false},
      {"avi", K::video, {"video/x-msvideo", "video/avi"}, {".avi"}, false},
      {"ogv", K::video, {"video/ogg"}, {".ogv"}, false},
      {"jpeg", K::image, {"image/jpeg"}, {".jpg", ".jpeg"}, false},
      {"png", K::image, {"image/png"}, {".png"}, false},
      {"tiff", K::image, {"image/tiff"}, {".tif", ".tiff"}, false},
      {"gif", K::image, {"image/gif"}, {".gif"}, false},
      {"webp", K::image, {"image/webp"}, {".webp"}, false},
      {"heic", K::image, {"image/heic", "image/heif"}, {".heic", ".heif"}, false},
      {"csv", K::table, {"text/csv"}, {".csv"}, true},
      {"tsv", K::table, {"text/tab-separated-values"}, {".tsv", ".tab"}, true},
      {"xlsx", K::table, {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}, {".xlsx"}, true},
      {"xls", K::table, {"application/vnd.ms-excel"}, {".xls"}, false},
      {"ods", K::table, {"application/vnd.oasis.opendocument.spreadsheet"}, {".ods"}, true},
      {"parquet", K::table, {"application/vnd.apache.parquet"}, {".parquet"}, true},
      {"json", K::structured, {"application/json"}, {".json"}, true},
      {"jsonl", K::structured, {"application/x-ndjson", "application/jsonl"}, {".jsonl", ".ndjson"}, true},
      {"xml", K::structured, {"application/xml", "text/xml"}, {".xml"}, true},
  };
}

// Everything derived from the table, built once (thread-safe static initialisation).
struct Tables {
  // byType and byExtension point into this vector, so it must not change size after the
  // constructor.
  std::vector<MediaFormat> formats = makeFormats();
  // The empty string counts as generic, so a blank declared type defers to the extension.
  MediaKinds::StringSet genericTypes{"", "application/octet-stream", "binary/octet-stream", "application/binary",
                                     "application/unknown"};
  // A weak type loses to a known extension, so "text/plain" with "notes.md" gives markdown.
  MediaKinds::StringSet weakTypes{"text/plain"};
  MediaKinds::FormatMap byType;
  MediaKinds::FormatMap byExtension;
  const MediaFormat* plainText = nullptr;

  Tables() {
    for (const MediaFormat& row : formats) {
      // emplace keeps the first row on a duplicate key.
      for (const std::string& type : row.contentTypes) byType.emplace(type, &row);
      for (const std::string& extension : row.extensions) byExtension.emplace(extension, &row);
      // plainText() dereferences this pointer, so the table needs a row named "text".
      if (row.name == "text") plainText = &row;
    }
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

const MediaFormat* lookup(const MediaKinds::FormatMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

std::string_view toRaw(MediaKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return {};
}

template <>
std::optional<MediaKind> fromRaw<MediaKind>(std::string_view raw) {
  for (const auto& [kind, name] : kKindNames)
    if (name == raw) return kind;
  return std::nullopt;
}

const std::vector<MediaKind>& allMediaKinds() {
  static const std::vector<MediaKind> kinds = [] {
    std::vector<MediaKind> out;
    for (const auto& entry : kKindNames) out.push_back(entry.first);
    return out;
  }();
  return kinds;
}

const std::vector<MediaFormat>& MediaKinds::formats() { return tables().formats; }
const MediaKinds::StringSet& MediaKinds::genericTypes() { return tables().genericTypes; }
const MediaKinds::StringSet& MediaKinds::weakTypes() { return tables().weakTypes; }
const MediaKinds::FormatMap& MediaKinds::byType() { return tables().byType; }
const MediaKinds::FormatMap& MediaKinds::byExtension() { return tables().byExtension; }
const MediaFormat& MediaKinds::plainText() { return *tables().plainText; }

// Examples: "Text/HTML; charset=utf-8" gives "text/html", ";text/plain" gives "text/plain", and "
// ;text/html" gives "" because its first piece is a lone space, which trims to nothing.
std::string MediaKinds::normalise(std::string_view contentType) {
  // The first non-empty piece between semicolons: parameters go, and so does a leading ";".
  std::string_view first;
  std::size_t start = 0;
  // The bound admits start equal to the size, so the last piece is examined; an empty input leaves
  // first empty.
  while (start <= contentType.size()) {
    std::size_t end = contentType.find(';', start);
    if (end == std::string_view::npos) end = contentType.size();
    if (end > start) {
      first = contentType.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  return unicode::toLower(unicode::trimmed(first, unicode::TrimSet::spacesAndTabs));
}

// "Report.PDF" gives ".pdf", "a.tar.gz" gives ".gz", ".bashrc" gives "" because the dot is first,
// and "file." gives ".".
std::string MediaKinds::ext(std::string_view filename) {
  const std::string name = unicode::toLower(unicode::trimmed(filename, unicode::TrimSet::spacesAndTabs));
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

// A known type beats the extension unless it is weak or generic: ("application/pdf", "x.docx")
// gives pdf, ("application/octet-stream", "x.pdf") gives pdf, ("text/x-foo", "x") gives plain
// text, and ("image/x-foo", "") gives null.
const MediaFormat* MediaKinds::format(std::string_view contentType, std::string_view filename) {
  const Tables& t = tables();
  const std::string type = normalise(contentType);
  const std::string extension = ext(filename);
  const MediaFormat* byExt = extension.empty() ? nullptr : lookup(t.byExtension, extension);
  if (byExt && t.weakTypes.contains(type)) return byExt;
  if (!t.genericTypes.contains(type))
    if (const MediaFormat* row = lookup(t.byType, type)) return row;
  if (byExt) return byExt;
  // Any unknown text/ subtype falls back to plain text.
  if (type.starts_with("text/")) return t.plainText;
  return nullptr;
}

std::optional<MediaKind> MediaKinds::kind(std::string_view contentType, std::string_view filename) {
  const MediaFormat* row = format(contentType, filename);
  return row ? std::optional(row->kind) : std::nullopt;
}

bool MediaKinds::isIndexable(std::string_view contentType, std::string_view filename) {
  const MediaFormat* row = format(contentType, filename);
  return row && row->indexed;
}

// Unlike format(), a declared type that is not generic is kept even when unknown or weak, after
// the header check. Otherwise the extension's first listed type is used, e.g. ".rtf" gives
// "application/rtf", with "application/octet-stream" as the last resort.
std::string MediaKinds::resolveContentType(std::string_view filename, std::string_view declared) {
  std::string type = normalise(declared);
  if (!tables().genericTypes.contains(type)) {
    requireSafeHeaderValue("Content-Type", type);
    return type;
  }
  if (const MediaFormat* row = lookup(tables().byExtension, ext(filename))) return row->contentTypes.front();
  return "application/octet-stream";
}

}  // namespace orvale::api
