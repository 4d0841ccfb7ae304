/*
 * Turns the connection's catalogue repositories into map targets for the selection model.
 * reloadLocations lists them off the main thread through offMainForTarget and applies the result
 * on the model afterwards. applyRepositories keeps every listed repository in repositories_. Only
 * those with a parseable id and a location become targets, and they are indexed by UUID in
 * rowsByTargetID_ for later manuscript lookups. A failed listing clears repositories, targets and
 * the index together.
 */
#include <algorithm>

#include "orvale/api/client.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app {

std::optional<base::UUID> LibrarySelectionModel::targetID(const std::string& nodeID) {
  std::string hex;
  hex.reserve(nodeID.size());
  // Hyphens are dropped wherever they sit, so a 36-character hyphenated id and a bare 32-character
  // one both give 32 characters; any other length yields no id, and the hex itself is left to
  // UUID::parse.
  std::copy_if(nodeID.begin(), nodeID.end(), std::back_inserter(hex), [](char c) { return c != '-'; });
  if (hex.size() != 32) return std::nullopt;
  const std::string canonical = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                                hex.substr(16, 4) + "-" + hex.substr(20);
  return base::UUID::parse(canonical);
}

void LibrarySelectionModel::reloadLocations(Done done) {
  if (!client_ || !target_) {
    finish(done);
    return;
  }
  offMainForTarget(
      done,
      [client = client_, connectionId = target_->connectionId, done]() -> std::function<void(LibrarySelectionModel&)> {
        std::optional<std::vector<api::CatalogueRepository>> listed;
        try {
          listed = client->catalogueRepositories(connectionId);
        } catch (...) {
          // A failed listing shows no message: the window simply has no repositories to offer.
        }
        return [listed = std::move(listed), done](LibrarySelectionModel& self) mutable {
          if (listed) {
            self.applyRepositories(std::move(*listed));
          } else {
            self.repositories_.set({});
            self.setTargets({});
            self.rowsByTargetID_.clear();
          }
          finish(done);
        };
      });
}

void LibrarySelectionModel::applyRepositories(std::vector<api::CatalogueRepository> repositories) {
  repositories_.set(std::move(repositories));
  std::vector<photos::RepositoryTarget> located;
  std::unordered_map<base::UUID, api::CatalogueRepository> rows;
  for (const auto& repository : repositories_.get()) {
    auto id = targetID(repository.id);
    // Repositories without a usable id or location stay in repositories_ but are offered neither
    // as targets nor through rowsByTargetID_.
    if (!id || !repository.isLocated()) continue;
    located.push_back({*id, repository.title, *repository.latitude, *repository.longitude});
    rows.insert_or_assign(*id, repository);
  }
  setTargets(std::move(located));
  rowsByTargetID_ = std::move(rows);
  // Comes last because preselection reads repositories_, which must already hold the new listing.
  preselectAssignmentIfPossible();
}

}  // namespace orvale::app
