// What the photo import reads from outside: the imported-photograph record and its journal on
// disk and the first bytes of exported photographs and videos. A record either decodes or is
// refused, and one that decodes writes back to text that decodes to the same entry; a line
// appended whole to a journal, whatever it held, is read back beside everything it held before;
// sniffing looks at the first 12 bytes only and answers one of the types it knows.
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "triage/imported_cache.hpp"
#include "triage/upload_pipeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvale::app::ImportedCache;
  using orvale::app::UploadPipeline;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto entry = ImportedCache::decode(bytes)) {
    auto text = ImportedCache::encode(*entry);
    ORVALE_FUZZ_CHECK(text.has_value());  // what decodes is UTF-8
    auto again = ImportedCache::decode(*text);
    ORVALE_FUZZ_CHECK(again.has_value() && *again == *entry);
  }

  const auto journal = ImportedCache::decodeJournal(bytes);
  const ImportedCache::Entry line{{"ab"}, {"x.jpg"}};
  const auto appended = ImportedCache::decodeJournal(std::string(bytes) + "\n" + *ImportedCache::encode(line) + "\n");
  ORVALE_FUZZ_CHECK(appended.damaged == journal.damaged);
  ORVALE_FUZZ_CHECK(appended.entry.sha256s.contains("ab") && appended.entry.localIdentifiers.contains("x.jpg"));
  for (const auto& digest : journal.entry.sha256s) ORVALE_FUZZ_CHECK(appended.entry.sha256s.contains(digest));
  for (const auto& identifier : journal.entry.localIdentifiers)
    ORVALE_FUZZ_CHECK(appended.entry.localIdentifiers.contains(identifier));

  static const std::set<std::string> kTypes = {
      "image/heic", "video/quicktime",         "video/mp4", "image/jpeg", "image/png",
      "image/tiff", "application/octet-stream"};
  const std::string type = UploadPipeline::sniffContentType(bytes);
  ORVALE_FUZZ_CHECK(kTypes.contains(type));
  ORVALE_FUZZ_CHECK(UploadPipeline::sniffContentType(bytes.substr(0, 12)) == type);
  return 0;
}
