// A page of the local Zotero API's items read from arbitrary bytes: the stored-attachment
// selection never throws, keeps list order, picks only imported attachments with text keys, and
// never picks a key twice more often than it occurs.
#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "orvale/zotero/local_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json page = nlohmann::json::parse(text, nullptr, false);
  if (page.is_discarded() || !page.is_array()) return 0;
  std::vector<nlohmann::json> items;
  for (auto& entry : page)
    if (entry.is_object() && entry.contains("data") && entry["data"].is_object()) items.push_back(entry["data"]);

  const auto selected = orvale::zotero::LocalZoteroClient::storedAttachments(items);
  ORVALE_FUZZ_CHECK(selected.size() <= items.size());
  std::size_t next = 0;
  for (const auto& attachment : selected) {
    while (next < items.size() && !(items[next].is_object() && items[next].value("key", nlohmann::json()) == attachment.key))
      ++next;
    ORVALE_FUZZ_CHECK(next < items.size());
    const auto& item = items[next++];
    ORVALE_FUZZ_CHECK(item.value("itemType", nlohmann::json()) == "attachment");
    const auto linkMode = item.value("linkMode", nlohmann::json());
    ORVALE_FUZZ_CHECK(linkMode == "imported_file" || linkMode == "imported_url");
    ORVALE_FUZZ_CHECK(!attachment.contentType.empty());
    for (char c : attachment.md5) ORVALE_FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  }
  return 0;
}
