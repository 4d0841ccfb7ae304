#pragma once

// The facsimile endpoints of manuscript items: which sources an item has, linking and unlinking
// an image-service manifest, paging through a source's leaves and fetching one leaf's image. The
// connection id travels in the query of the reads and of the unlink, in the body of the link.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/manuscript_models.hpp"

namespace orvale::api {

class OrvaleClient;

class ManuscriptEndpoints {
 public:
  // All five query items are always sent, empty ones included. Waits up to 180 s.
  LeafImage leafImage(const std::string& itemKey, const std::string& sourceKey, std::int64_t canvas,
                      const std::string& size, const std::string& region,
                      const std::optional<std::string>& connectionId = std::nullopt);

  // Item key, repository and shelfmark are sent only when non-empty.
  FacsimileState facsimileState(const std::optional<std::string>& itemKey = std::nullopt,
                                const std::optional<std::string>& repository = std::nullopt,
                                const std::optional<std::string>& shelfmark = std::nullopt,
                                const std::optional<std::string>& connectionId = std::nullopt);

  // The sources of the item's facsimile state, in the service's order. An empty item key is
  // refused with InvalidRequestError before anything is sent.
  std::vector<FacsimileSource> facsimileSources(const std::string& itemKey,
                                                const std::optional<std::string>& connectionId = std::nullopt);

  // Waits up to 180 s while the service resolves the manifest.
  FacsimileState linkFacsimile(const std::string& url, const std::string& itemKey,
                               const std::optional<std::string>& connectionId = std::nullopt);

  // An empty 2xx body (the usual 204) is a success; a body that is there must be JSON, though
  // nothing of it is kept.
  void unlinkFacsimile(const std::string& itemKey, const std::optional<std::string>& connectionId = std::nullopt);

  // "q" is sent only when non-empty.
  LeavesPage manuscriptLeaves(const std::string& itemKey, const std::string& sourceKey, std::int64_t offset,
                              std::int64_t limit, const std::string& q = "",
                              const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
