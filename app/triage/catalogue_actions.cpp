/*
 * Holds the catalogue-changing actions of LibrarySelectionModel, each on one path: check that the
 * catalogue is reachable, capture by value what the worker needs, and run the client call through
 * offMainForTarget, with attempt turning an exception into a message. The worker returns a step
 * that runs against the model: on failure it sets the status message and finishes done; on success
 * it reloads locations and, in that callback, reaches the model only through a weak pointer before
 * doing the follow-up and finishing done. If the model is gone by then, done is not called.
 */
#include <exception>
#include <functional>

#include "orvale/api/client.hpp"
#include "orvale/api/unicode.hpp"
#include "platform/count_text.hpp"
#include "triage/decimal_text.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app {
namespace {

// A service call's outcome: the reply, or the error's message.
template <class Reply>
struct Outcome {
  // Present only when the call returned.
  std::optional<Reply> reply;
  // Empty on success; a service error's what() or a fixed sentence on failure.
  std::string failure;
};

// Every error of the client library carries its sentence for the user in what().
template <class Reply>
Outcome<Reply> attempt(const std::function<Reply()>& call) {
  try {
    return {call(), {}};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  } catch (...) {
    return {std::nullopt, "An unknown error occurred."};
  }
}

}  // namespace

void LibrarySelectionModel::createRepository(const std::string& name, const std::string& abbreviation,
                                             bool locateFromSelection, Done done) {
  // Unreachable catalogue: done finishes with no status message set.
  if (!canReachCatalogue()) return finish(done);
  // A name of only spaces and line breaks ends here without a call; the abbreviation is sent
  // untrimmed.
  const std::string trimmed(api::unicode::trimmed(name, api::unicode::TrimSet::spacesAndLineBreaks));
  if (trimmed.empty()) return finish(done);
  offMainForTarget(
      done,
      [client = client_, connectionId = target_->connectionId, trimmed, abbreviation, locateFromSelection,
       done]() -> std::function<void(LibrarySelectionModel&)> {
        // Client and connection id were captured at the call, so the request goes to the
        // connection chosen then even if the target changes meanwhile.
        auto created = attempt<api::CatalogueNodeRef>(
            [&] { return client->createRepository(trimmed, abbreviation, connectionId); });
        return [created, trimmed, locateFromSelection, done](LibrarySelectionModel& self) {
          if (!created.reply) {
            self.statusMessage_.set("Could not create the repository: " + created.failure);
            return finish(done);
          }
          // The reload callback can run after the model is gone; then it does nothing, not even
          // finish done.
          std::weak_ptr<LibrarySelectionModel> weak = self.weak_from_this();
          self.reloadLocations([weak, id = created.reply->id, trimmed, locateFromSelection, done] {
            auto self = weak.lock();
            if (!self) return;
            // Located only if the new repository is found in the reloaded list by id; otherwise
            // the message below asks the user to locate it by hand.
            if (locateFromSelection) {
              for (const auto& repository : self->repositories_.get()) {
                // A copy: locating reloads the list this one is read from.
                if (repository.id == id) return self->locate(api::CatalogueRepository(repository), done);
              }
            }
            self->statusMessage_.set("Created " + trimmed + ". Select photographs taken there, then locate it.");
            finish(done);
          });
        };
      });
}

void LibrarySelectionModel::locate(const api::CatalogueRepository& repository, Done done) {
  if (!canReachCatalogue()) return finish(done);
  std::vector<photos::LibraryAsset> chosen;
  const auto& selected = selection_.get();
  // Chosen in the order of assets_, not the order of selection.
  for (const auto& asset : assets_.get()) {
    if (selected.contains(asset.localIdentifier)) chosen.push_back(asset);
  }
  auto centre = photos::SessionClustering::centroid(chosen);
  // No centroid from the chosen photographs is taken to mean none carry GPS, so no request is
  // made.
  if (!centre) {
    statusMessage_.set(std::string("None of the selected photographs carry GPS."));
    return finish(done);
  }
  offMainForTarget(
      done,
      [client = client_, connectionId = target_->connectionId, repository, centre = *centre, count = chosen.size(),
       done]() -> std::function<void(LibrarySelectionModel&)> {
        // The call returns nothing; true only marks success, so the presence of a reply tells
        // success from failure.
        auto saved = attempt<bool>([&] {
          client->locateRepository(repository.id, repository.title, centre.latitude, centre.longitude, connectionId);
          return true;
        });
        return [saved, title = repository.title, centre, count, done](LibrarySelectionModel& self) {
          if (!saved.reply) {
            self.statusMessage_.set("Could not save the location: " + saved.failure);
            return finish(done);
          }
          std::weak_ptr<LibrarySelectionModel> weak = self.weak_from_this();
          self.reloadLocations([weak, title, centre, count, done] {
            auto self = weak.lock();
            if (!self) return;
            // Runs after the reload, so sessions are detected against the updated locations.
            self->detectSessions(false);
            // Coordinates to five decimals, followed by the count with its singular or plural
            // word.
            self->statusMessage_.set(title + " located at " + fixedDecimal(centre.latitude, 5) + ", " +
                                     fixedDecimal(centre.longitude, 5) + " from " +
                                     countText(static_cast<std::int64_t>(count), "photograph.", "photograph(s)."));
            finish(done);
          });
        };
      });
}

void LibrarySelectionModel::planReference(const std::string& text,
                                          std::function<void(std::optional<api::ReferencePlan>)> result) {
  // Unreachable: the result is none, given at once on this thread.
  if (!canReachCatalogue()) return result(std::nullopt);
  // A plan that comes after a switch describes the other connection's catalogue: none.
  offMainForTarget([result] { result(std::nullopt); },
                   [client = client_, connectionId = target_->connectionId, text,
                    result]() -> std::function<void(LibrarySelectionModel&)> {
                     auto plan = attempt<api::ReferencePlan>(
                         [&] { return client->planReference(text, std::nullopt, connectionId); });
                     // A failure's message is dropped; the caller sees only none.
                     return [plan, result](LibrarySelectionModel&) { result(plan.reply); };
                   });
}

void LibrarySelectionModel::applyReference(const std::string& text, Done done) {
  if (!canReachCatalogue()) return finish(done);
  offMainForTarget(
      done,
      [client = client_, connectionId = target_->connectionId, text,
       done]() -> std::function<void(LibrarySelectionModel&)> {
        auto applied =
            attempt<api::ReferenceResult>([&] { return client->applyReference(text, std::nullopt, connectionId); });
        return [applied, text, done](LibrarySelectionModel& self) {
          if (!applied.reply) {
            self.statusMessage_.set("Could not create " + text + ": " + applied.failure);
            return finish(done);
          }
          std::weak_ptr<LibrarySelectionModel> weak = self.weak_from_this();
          self.reloadLocations([weak, created = applied.reply->manuscripts, text, done] {
            auto self = weak.lock();
            if (!self) return;
            // Only a manuscript this reference created is filed under; reused ones are not looked at.
            std::optional<api::CatalogueManuscriptRow> found;
            // Only the first created manuscript is looked for: by id first, then by a shelfmark
            // equal to its reference code.
            if (!created.empty()) {
              const auto all = self->allManuscripts();
              for (const auto& manuscript : all) {
                if (manuscript.id == created[0].id) {
                  found = manuscript;
                  break;
                }
              }
              for (size_t m = 0; !found && m < all.size(); ++m) {
                if (all[m].shelfmark == created[0].referenceCode) found = all[m];
              }
            }
            // Set even when nothing was found, which clears the previous assignment.
            self->assignment_.set(found);
            self->statusMessage_.set(found ? "Filed under " + self->assignmentLabel() + "."
                                           : "Catalogued " + text +
                                                 ", but could not select it — reopen to file these under it.");
            finish(done);
          });
        };
      });
}

void LibrarySelectionModel::createReference(const api::CatalogueManuscriptRow& manuscript, Done done) {
  if (!canReachCatalogue()) return finish(done);
  // Already linked to an item: no request is made.
  if (manuscript.hasItem()) {
    statusMessage_.set(manuscript.displayName() + " is already in your library.");
    return finish(done);
  }
  // The title falls back to the display name when the manuscript has none.
  const std::map<std::string, std::string> fields = {
      {"title", manuscript.title.empty() ? manuscript.displayName() : manuscript.title},
      {"archive", manuscript.repository},
      {"archiveLocation", manuscript.shelfmark},
  };
  offMainForTarget(done,
                   [client = client_, connectionId = target_->connectionId, fields, manuscript,
                    done]() -> std::function<void(LibrarySelectionModel&)> {
                     // A created item whose attachment fails stays in the library: nothing is undone.
                     auto added = attempt<bool>([&] {
                       // The item is created first and attached second, so a failed attachment
                       // leaves the item without a link and reports the whole action as failed.
                       const auto item = client->createManuscriptItem(fields, connectionId);
                       client->attachItem(manuscript.id, item.key, connectionId);
                       return true;
                     });
                     return [added, manuscript, done](LibrarySelectionModel& self) {
                       if (!added.reply) {
                         self.statusMessage_.set("Could not create the reference: " + added.failure);
                         return finish(done);
                       }
                       std::weak_ptr<LibrarySelectionModel> weak = self.weak_from_this();
                       self.reloadLocations([weak, manuscript, done] {
                         auto self = weak.lock();
                         if (!self) return;
                         // A manuscript missing after the reload leaves the assignment unchanged,
                         // but the message below still says it was added.
                         for (const auto& row : self->allManuscripts()) {
                           if (row.id == manuscript.id) {
                             self->assignment_.set(row);
                             break;
                           }
                         }
                         self->statusMessage_.set("Added " + manuscript.displayName() + " to your library.");
                         finish(done);
                       });
                     };
                   });
}

}  // namespace orvale::app
