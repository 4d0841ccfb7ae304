#pragma once

#include <cstddef>
#include <string_view>

#include "orvale/base/utf8.hpp"

namespace orvale::photos::detail {

// The length of the well-formed UTF-8 sequence that starts at text[at]; 0 when the bytes there
// are not one (a stray continuation byte, an overlong form, a surrogate, a sequence cut short).
inline std::size_t wellFormedSequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || text.size() - at < length) return 0;
  return length == 1 || base::isValidUTF8(text.substr(at, length)) ? length : 0;
}

}  // namespace orvale::photos::detail
