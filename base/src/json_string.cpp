/*
 * Appends text as a quoted JSON string, refusing it outright when it is not valid UTF-8.
 */
#include "orvale/base/json_string.hpp"

#include "orvale/base/hex.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::base {

bool appendJSONString(std::string& out, std::string_view text) {
  // Nothing is appended on refusal, so out is left as it was.
  if (!isValidUTF8(text)) return false;
  out += '"';
  // Runs of characters that need no escape are copied whole: records hold long plain texts.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Bytes of 0x80 and above pass unescaped as parts of the already checked UTF-8 sequences.
    if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += "\\u00"; appendHex(out, std::string_view(&c, 1));
    }
  }
  out.append(text, plain, std::string_view::npos);
  out += '"';
  return true;
}

}  // namespace orvale::base
