// Decodes a picture the way the program does, through the decoder program it finds from its own
// folder. scripts/check-install places it in an installed prefix's bin/, beside the program, to
// prove that the installed decoder runs there.
#include <vips/vips.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../src/decode_process.hpp"

namespace {

class ErrorSink final : public orvale::base::LogSink {
 public:
  void write(orvale::base::LogLevel, std::string_view category, std::string_view message) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(category.size()), category.data(),
                 static_cast<int>(message.size()), message.data());
  }
};

}  // namespace

int main() {
  if (VIPS_INIT("orvale-decode-probe") != 0) return 2;
  VipsImage* black = nullptr;
  void* jpeg = nullptr;
  size_t size = 0;
  if (vips_black(&black, 64, 48, "bands", 3, nullptr) != 0 || vips_jpegsave_buffer(black, &jpeg, &size, nullptr) != 0) {
    std::fprintf(stderr, "orvale-decode-probe: cannot make a picture: %s\n", vips_error_buffer());
    return 2;
  }
  g_object_unref(black);
  namespace detail = orvale::photos::detail;
  detail::DecodeOrder order;
  order.width = 32;
  order.height = 32;
  const auto log = std::make_shared<ErrorSink>();
  std::optional<detail::DecodeLease> none;
  const auto decoded =
      detail::decodeInDecoder({static_cast<const std::uint8_t*>(jpeg), size}, order, "probe.jpg", log, {}, none);
  g_free(jpeg);
  if (!decoded) {
    std::fprintf(stderr, "orvale-decode-probe: no picture from %s\n", detail::decoderProgram().c_str());
    return 1;
  }
  std::printf("%dx%d from %s\n", decoded->reply.width, decoded->reply.height, detail::decoderProgram().c_str());
  return 0;
}
