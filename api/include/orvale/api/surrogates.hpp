#pragma once

// The surrogate endpoints of library resources: reading a resource's surrogates, creating,
// updating and retiring sets, updating and retiring single surrogates, adding parts, and fetching
// the bytes behind a path the service gave. Resource keys and set and surrogate ids travel as one
// encoded path segment. The connection id is the first query item of the read and the
// retirements and a member of every body.

#include <optional>
#include <string>
#include <vector>

#include "orvale/api/surrogate_models.hpp"

namespace orvale::api {

class OrvaleClient;

class SurrogateEndpoints {
 public:
  // Each filter is sent when given, an empty one included.
  ResourceSurrogates resourceSurrogates(const std::string& key, const std::optional<std::string>& role = std::nullopt,
                                        const std::optional<std::string>& purpose = std::nullopt,
                                        const std::optional<std::string>& partId = std::nullopt,
                                        const std::optional<std::string>& connectionId = std::nullopt);

  SurrogateSet createSurrogateSet(const std::string& resourceKey, const SurrogateSetFields& fields,
                                  const std::optional<std::string>& connectionId = std::nullopt);
  SurrogateSet updateSurrogateSet(const std::string& id, const SurrogateSetFields& fields,
                                  const std::optional<std::string>& connectionId = std::nullopt);
  SurrogateRetirement retireSurrogateSet(const std::string& id, bool trashFiles,
                                         const std::optional<std::string>& connectionId = std::nullopt);

  // Any 2xx reply succeeds, whatever its body.
  void updateSurrogate(const std::string& id, const SurrogateChanges& changes,
                       const std::optional<std::string>& connectionId = std::nullopt);
  SurrogateRetirement retireSurrogate(const std::string& id, bool trashFile,
                                      const std::optional<std::string>& connectionId = std::nullopt);

  // The new parts, in the service's order.
  std::vector<ResourcePart> addResourceParts(const std::string& resourceKey, const std::vector<std::string>& labels,
                                             const std::string& kind,
                                             const std::optional<std::string>& connectionId = std::nullopt);

  // The bytes behind a thumbnail or image path from a SurrogateSource, fetched from the API
  // origin whatever the path looks like (an absolute URL or "@host" becomes a path there), so the
  // token never goes elsewhere; the path's own query is sent back as written. Waits up to 120 s.
  // Throws InvalidRequestError before anything is sent when no path is left or a segment is "."
  // or "..".
  std::string surrogateBytes(const std::string& path);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
