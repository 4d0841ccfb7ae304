// The answer-stream parser fed stream text in pieces: see stream_parser_checks.hpp.
#include "orvale/api/ask_stream.hpp"
#include "stream_parser_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvale::fuzz::StreamParserChecks<orvale::api::AskSSEParser>::run(data, size);
  return 0;
}
