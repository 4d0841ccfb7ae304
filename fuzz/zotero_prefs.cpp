// The data-directory line of a Zotero "prefs.js" read from arbitrary bytes: a path is found only
// on a line holding the preference name, and it never holds more backslashes than that line.
#include <algorithm>

#include "fuzz_support.hpp"
#include "orvale/zotero/data_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view prefs(reinterpret_cast<const char*>(data), size);
  auto found = orvale::zotero::ZoteroDataDirectory::dataDir(prefs);
  if (!found) return 0;
  ORVALE_FUZZ_CHECK(prefs.find("extensions.zotero.dataDir") != std::string_view::npos);
  const std::string path = found->string();
  ORVALE_FUZZ_CHECK(!path.empty());
  ORVALE_FUZZ_CHECK(path.find('"') == std::string::npos);
  ORVALE_FUZZ_CHECK(path.find('\n') == std::string::npos);
  ORVALE_FUZZ_CHECK(std::count(path.begin(), path.end(), '\\') <= std::count(prefs.begin(), prefs.end(), '\\'));
  return 0;
}
