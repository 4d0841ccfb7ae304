// A page of the local Zotero API's items read from arbitrary bytes: the stored-attachment
// selection never throws, keeps list order, picks only imported attachments with text keys (each
// matched to its own item even when items share a key), and never picks an item twice.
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
  // Keys are not unique in what the fuzzer writes (a note and an attachment may share one), so
  // each pick is matched, in order, to the next imported attachment with its key.
  auto isImportedAttachment = [](const nlohmann::json& item) {
    const auto linkMode = item.value("linkMode", nlohmann::json());
    return item.value("itemType", nlohmann::json()) == "attachment" &&
           (linkMode == "imported_file" || linkMode == "imported_url");
  };
  std::size_t next = 0;
  for (const auto& attachment : selected) {
    while (next < items.size() &&
           !(items[next].value("key", nlohmann::json()) == attachment.key && isImportedAttachment(items[next])))
      ++next;
    ORVALE_FUZZ_CHECK(next < items.size());
    const auto& item = items[next++];
    const auto contentType = item.value("contentType", nlohmann::json());
    ORVALE_FUZZ_CHECK(attachment.contentType ==
                      (contentType.is_string() ? contentType.get<std::string>() : "application/octet-stream"));
    for (char c : attachment.md5) ORVALE_FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  }
  return 0;
}
