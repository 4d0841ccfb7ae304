#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// The kind of a media format; coded in JSON as its raw string.
enum class MediaKind { pdf, document, markdown, html, text, epub, audio, video, image, table, structured };
std::string_view toRaw(MediaKind kind);
template <>
std::optional<MediaKind> fromRaw<MediaKind>(std::string_view raw);
// Every kind, in declaration order.
const std::vector<MediaKind>& allMediaKinds();

// One format the service accepts.
struct MediaFormat {
  std::string name{};  // unique in the table
  MediaKind kind{};
  std::vector<std::string> contentTypes{};  // lower case; the first is the one to declare
  std::vector<std::string> extensions{};    // lower case, with the leading "."
  bool indexed{};                           // whether the service indexes its text

  bool operator==(const MediaFormat&) const = default;
};

// The table of formats the service accepts and the lookups over it. Immutable once built;
// every function may run on any thread. Absent and empty arguments behave alike.
class MediaKinds {
 public:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
  using FormatMap = std::unordered_map<std::string, const MediaFormat*, StringHash, std::equal_to<>>;

  MediaKinds() = delete;

  // The 40 formats, in table order.
  static const std::vector<MediaFormat>& formats();
  // Content types that say nothing about the format ("", "application/octet-stream", ...).
  static const StringSet& genericTypes();
  // Content types that give way to a known filename extension ("text/plain").
  static const StringSet& weakTypes();
  // Every content type and every extension of the table, each mapped to its one row.
  static const FormatMap& byType();
  static const FormatMap& byExtension();
  // The row "text", the fallback for textual content types.
  static const MediaFormat& plainText();

  // A declared content type without parameters, trimmed of spaces and tabs, lower case.
  static std::string normalise(std::string_view contentType);
  // The filename's extension from its last "." ("Clip.Final.MOV" gives ".mov"); empty when
  // there is none or the name only starts with one (".mov").
  static std::string ext(std::string_view filename);

  // The format of a file: a specific declared type beats the extension, "text/plain" gives
  // way to a known extension, other "text/" types end at "text". Null when none matches; the
  // pointer refers to the table, which lives as long as the program.
  static const MediaFormat* format(std::string_view contentType = {}, std::string_view filename = {});
  static std::optional<MediaKind> kind(std::string_view contentType = {}, std::string_view filename = {});
  static bool isIndexable(std::string_view contentType = {}, std::string_view filename = {});

  // The content type to send with a file (never empty): the declared type, normalised,
  // unless it is generic; else the extension's type; else "application/octet-stream".
  // Throws InvalidRequestError when the declared type holds a line break, as it goes into a
  // request header.
  static std::string resolveContentType(std::string_view filename = {}, std::string_view declared = {});
};

}  // namespace orvale::api
