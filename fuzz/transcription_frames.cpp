// The page-reading parser fed stream text in pieces: see stream_parser_checks.hpp.
#include "orvale/api/transcription_stream.hpp"
#include "stream_parser_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvale::fuzz::StreamParserChecks<orvale::api::TranscriptionSSEParser>::run(data, size);
  return 0;
}
