#pragma once

#include <optional>
#include <string>

#include "decode_process.hpp"

namespace orvale::photos::detail {

// Why a decoder's reply with a picture cannot answer its order, for the log (what the decoder
// "sent back"); none when it can. Reads no more than the headers of an encoded result, and
// none of a result whose memory file is larger than its picture can be. The order's lease, which
// the caller holds, covers those reads: the check asks the budget for nothing.
std::optional<std::string> replyFault(const DecodeOrder& order, const DecodeResult& result);

}  // namespace orvale::photos::detail
