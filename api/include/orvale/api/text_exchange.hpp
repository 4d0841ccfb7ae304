#pragma once

// The exchanged-text endpoints: the TEI texts of a library item listed, imported, read, revised
// and exported, a page linked to or aligned with a facsimile canvas, a temporary link to a page
// image, and the import of a collection manifest. Text ids travel as one encoded path segment.
// The connection id is the last query item of every request and also a member of every body.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_value.hpp"
#include "orvale/api/text_exchange_models.hpp"

namespace orvale::api {

class OrvaleClient;

class TextExchangeEndpoints {
 public:
  // "item_key" is sent even when empty.
  std::vector<ExchangedTextSummary> exchangedTexts(const std::string& itemKey,
                                                   const std::optional<std::string>& connectionId = std::nullopt);

  // The bundle goes out as given (null as null). Waits up to 300 s.
  ExchangedText importExchangedText(const std::string& itemKey, const JSONValue& bundle,
                                    const std::optional<std::string>& connectionId = std::nullopt);

  // The newest revision unless one is named.
  ExchangedText exchangedText(const std::string& id, const std::string& itemKey,
                              std::optional<std::int64_t> revision = std::nullopt,
                              const std::optional<std::string>& connectionId = std::nullopt);

  // The service refuses a revision other than the one it holds with an HTTP status, which comes
  // back as OrvaleAPIError::http. Waits up to 300 s.
  ExchangedText reviseExchangedText(const std::string& id, const std::string& itemKey, std::int64_t expectedRevision,
                                    const std::string& tei,
                                    const std::optional<std::string>& connectionId = std::nullopt);

  // The reply body exactly as received, whatever it holds.
  std::string exportExchangedText(const std::string& id, const std::string& itemKey,
                                  std::optional<std::int64_t> revision = std::nullopt,
                                  const std::optional<std::string>& connectionId = std::nullopt);

  ExchangedText linkExchangedTextPage(const std::string& id, const std::string& itemKey, std::int64_t ordinal,
                                      const std::string& sourceKey, std::int64_t canvas,
                                      const std::optional<std::string>& connectionId = std::nullopt);

  // Waits up to 180 s.
  TeiAlignment alignExchangedTextPage(const std::string& id, const std::string& itemKey, std::int64_t revision,
                                      std::int64_t ordinal, const std::string& sourceKey, std::int64_t canvas,
                                      const std::optional<std::string>& connectionId = std::nullopt);

  TemporaryPageLink temporaryPageLink(const std::string& itemKey, const std::string& sourceKey, std::int64_t canvas,
                                      const std::optional<std::string>& connectionId = std::nullopt);

  // The manifest goes out as given. Waits up to 900 s.
  EstcCollectionImport importEstcCollection(const JSONValue& manifest,
                                            const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
