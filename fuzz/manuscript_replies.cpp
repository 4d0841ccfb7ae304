// What the manuscript endpoints read from the service outside JSON: a leaf image's reply headers
// and the byte paths surrogate sources carry. The headers always give a label that is text and
// sizes only from sign-and-digit values; a byte path is either refused as an invalid request
// before anything is sent or fetched from the API origin itself, never from a host the path names.
#include <cctype>
#include <memory>

#include "fuzz_support.hpp"
#include "orvale/api/client.hpp"
#include "orvale/base/utf8.hpp"

namespace {

using namespace orvale::api;

constexpr char kManuscriptFuzzBase[] = "https://api.example.org:8443/v1";

struct ManuscriptFuzzTransport : HTTPTransport {
  std::vector<HTTPRequest> sent;
  HTTPReply send(const HTTPRequest& request, std::stop_token) override {
    sent.push_back(request);
    return {"bytes", {200, {}}};
  }
};

struct ManuscriptFuzzNoStreams : StreamingTransport {
  StreamingReply stream(const HTTPRequest&, std::stop_token) override { std::abort(); }
};

struct ManuscriptFuzzNoUploads : FileUploader {
  HTTPReply upload(const HTTPRequest&, const std::filesystem::path&, std::stop_token) override { std::abort(); }
};

// The digits of a sign-and-digits header value without its sign and leading zeros.
std::string significantDigits(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  return std::string(text);
}

void checkSize(const std::string& header, const std::optional<std::int64_t>& size) {
  if (!size) return;
  ORVALE_FUZZ_CHECK(!header.empty() && header.find_first_not_of("+-0123456789") == std::string::npos);
  std::string written = std::to_string(*size);
  ORVALE_FUZZ_CHECK(significantDigits(written) == significantDigits(header));
  // Zero has no sign: "-0" and "+00" are 0.
  if (*size != 0) ORVALE_FUZZ_CHECK((*size < 0) == (header[0] == '-'));
}

void checkLeafHeaders(std::string_view text) {
  // label NUL width NUL height
  std::vector<std::string> parts(3);
  std::size_t part = 0;
  for (char c : text) {
    if (c == '\0' && part < 2) {
      ++part;
      continue;
    }
    parts[part] += c;
  }
  HTTPHeaders headers{{"x-iiif-canvas-label", parts[0]}, {"X-IIIF-WIDTH", parts[1]}, {"X-IIIF-Height", parts[2]}};
  LeafImage image = LeafImage::fromReply(std::string(text), headers);
  ORVALE_FUZZ_CHECK(image.data == text);
  ORVALE_FUZZ_CHECK(orvale::base::isValidUTF8(image.canvasLabel));
  if (orvale::base::isValidUTF8(parts[0])) ORVALE_FUZZ_CHECK(image.canvasLabel == parts[0]);
  checkSize(parts[1], image.width);
  checkSize(parts[2], image.height);
}

void checkBytePath(std::string_view path) {
  auto transport = std::make_shared<ManuscriptFuzzTransport>();
  OrvaleClient client{kManuscriptFuzzBase,
                      transport,
                      std::make_shared<ManuscriptFuzzNoStreams>(),
                      std::make_shared<ManuscriptFuzzNoUploads>(),
                      OrvaleClientSurface::macos,
                      [] { return std::optional<std::string>("tok"); }};
  try {
    ORVALE_FUZZ_CHECK(client.surrogateBytes(std::string(path)) == "bytes");
  } catch (const InvalidRequestError&) {
    ORVALE_FUZZ_CHECK(transport->sent.empty());
    return;
  }
  ORVALE_FUZZ_CHECK(transport->sent.size() == 1);
  const HTTPRequest& sent = transport->sent[0];
  auto parts = parseURL(sent.url);
  ORVALE_FUZZ_CHECK(parts && parts->scheme == "https" && parts->host == "api.example.org" && parts->port == 8443);
  ORVALE_FUZZ_CHECK(parts->path.starts_with("/v1/"));
  // A fragment is never sent: a "#" of the path is escaped, one after the query cut off.
  ORVALE_FUZZ_CHECK(sent.url.find('#') == std::string::npos);
  // No segment walks out of the API's path, escaped or not.
  std::string_view rest = parts->path;
  std::size_t start = 0;
  while (start <= rest.size()) {
    auto end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string segment = percentDecode(rest.substr(start, end - start));
    ORVALE_FUZZ_CHECK(segment != "." && segment != "..");
    start = end + 1;
  }
  ORVALE_FUZZ_CHECK(sent.headers.get("Authorization") == "Bearer tok");
  ORVALE_FUZZ_CHECK(sent.timeout == 120);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    checkLeafHeaders(text);
  else
    checkBytePath(text);
  return 0;
}
