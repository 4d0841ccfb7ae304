/*
 * Rewrites text so that it cannot break or forge a log line. escapeForLog walks the text one UTF-8
 * sequence at a time and hands each byte that must be spelled out to appendEscapedByte.
 */
#include "log_text.hpp"

#include "orvale/base/hex.hpp"
#include "utf8_sequence.hpp"

namespace orvale::photos::detail {
namespace {

void appendEscapedByte(std::string& out, char byte) {
  switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: out += "\\x"; base::appendHex(out, std::string_view(&byte, 1));
  }
}

bool isC1Control(std::string_view sequence) {
  // C1 controls U+0080 to U+009F are encoded as C2 followed by 80 to 9F.
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string escapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\\') {
      out += "\\\\";
      ++at;
      continue;
    }
    const size_t length = wellFormedSequenceLength(text, at);
    const std::string_view sequence = text.substr(at, length);
    if (length == 0 || byte < 0x20 || byte == 0x7F || isC1Control(sequence)) {
      // A byte that starts no well-formed sequence (length 0) is escaped alone. The scan then
      // resumes at the very next byte, so a valid sequence that follows it is kept.
      for (char part : length == 0 ? text.substr(at, 1) : sequence) appendEscapedByte(out, part);
      at += length == 0 ? 1 : length;
      continue;
    }
    out += sequence;
    at += length;
  }
  return out;
}

}  // namespace orvale::photos::detail
