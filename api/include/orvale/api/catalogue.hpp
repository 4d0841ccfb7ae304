#pragma once

// The catalogue endpoints: repositories and nodes, references by plan and apply, the tree,
// descriptions and authorities (folios and placements: catalogue_folios.hpp). Identifiers placed
// in paths travel as one encoded segment each; reads and deletes carry the connection id in the
// query, writes in the body.

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/catalogue_descriptions.hpp"
#include "orvale/api/catalogue_folios.hpp"
#include "orvale/api/catalogue_models.hpp"
#include "orvale/api/catalogue_references.hpp"
#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/created_item.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/json_value.hpp"

namespace orvale::api {

class OrvaleClient;

// locateRepository created the place authority but could not set it as the repository's place.
// The authority stays on the service, linked to nothing. The error is the failed step's own:
// its case, values and user sentence are those of cause() when that is an OrvaleAPIError, so
// code that reacts to notSignedIn or unauthorized needs no unwrapping; any other failure (a
// lost connection) reads as transport with that failure's text, and cause() keeps it as it was.
class LocateRepositoryError : public OrvaleAPIError {
 public:
  LocateRepositoryError(std::string authorityId, std::exception_ptr cause);

  const std::string& authorityId() const { return authorityId_; }
  std::exception_ptr cause() const { return cause_; }

 private:
  std::string authorityId_;
  std::exception_ptr cause_;
};

class CatalogueEndpoints {
 public:
  // --- repositories and nodes ---

  // Every repository of the connection's catalogue with its manuscripts, in the service's order.
  std::vector<CatalogueRepository> catalogueRepositories(const std::optional<std::string>& connectionId = std::nullopt);

  // A repository node; the abbreviation is trimmed of white space and line breaks and becomes the
  // reference code and, when not empty, the only alternative name. The title goes as given.
  CatalogueNodeRef createRepository(const std::string& title, const std::string& abbreviation,
                                    const std::optional<std::string>& connectionId = std::nullopt);

  // Moves a node under another, or to the top level without a parent. Any 2xx reply succeeds.
  void moveCatalogueNode(const std::string& id, const std::optional<std::string>& parentId,
                         const std::optional<std::string>& connectionId = std::nullopt);

  CatalogueNodeDeletion deleteCatalogueNode(const std::string& id,
                                            const std::optional<std::string>& connectionId = std::nullopt);

  // Creates a manual place authority, then sets it as the node's "isdiah:place" (two requests,
  // a token asked for each). A failure of the first is thrown as it is; a failure of the second
  // is thrown as LocateRepositoryError, and the authority created by the first stays.
  void locateRepository(const std::string& nodeId, const std::string& label, double latitude, double longitude,
                        const std::optional<std::string>& connectionId = std::nullopt);

  // Links a catalogued manuscript to a library item.
  EmptyReply attachItem(const std::string& manuscriptId, const std::string& itemKey,
                        const std::optional<std::string>& connectionId = std::nullopt);

  // Creates the library item of type "manuscript" with the given fields; link it with attachItem.
  CreatedItem createManuscriptItem(const std::map<std::string, std::string>& fields,
                                   const std::optional<std::string>& connectionId = std::nullopt);

  // --- references ---

  // What applying the text would create and reuse; changes nothing. The text goes as typed.
  ReferencePlan planReference(const std::string& text, const std::optional<std::string>& contextId = std::nullopt,
                              const std::optional<std::string>& connectionId = std::nullopt);
  ReferenceResult applyReference(const std::string& text, const std::optional<std::string>& contextId = std::nullopt,
                                 const std::optional<std::string>& connectionId = std::nullopt);

  // --- tree, descriptions and authorities ---

  CatalogueTree catalogueTree(const std::optional<std::string>& connectionId = std::nullopt);

  CatalogueDescription describe(CatalogueDescribeOwner owner, const std::string& id,
                                const std::optional<std::string>& connectionId = std::nullopt);
  // A null value is sent as JSON null.
  void setDescriptionValue(CatalogueDescribeOwner owner, const std::string& id, const std::string& fieldKey,
                           const JSONValue& value, const std::optional<std::string>& authorityId = std::nullopt,
                           const std::optional<std::string>& connectionId = std::nullopt);

  std::vector<CatalogueAuthority> authorities(const std::optional<std::string>& kind = std::nullopt,
                                              const std::optional<std::string>& connectionId = std::nullopt);
  CatalogueAuthorityRef createAuthority(const std::string& kind, const std::string& label, const std::string& uri,
                                        std::optional<double> latitude = std::nullopt,
                                        std::optional<double> longitude = std::nullopt,
                                        const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
  // The body shared by planReference and applyReference, encoded.
  static std::string referenceBody(const std::string& text, const std::optional<std::string>& contextId,
                                   const std::optional<std::string>& connectionId);
};

}  // namespace orvale::api
