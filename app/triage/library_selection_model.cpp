/*
 * Loads and refreshes the triage model's photographs off the main thread and applies the results
 * on it. Each wait goes through offMain, whose work returns an apply step that runs on the main
 * thread only while the model still lives. offMainForTarget also drops results whose target
 * changed meanwhile, and refresh drops results older than the newest refresh. loadInitial chains
 * library access, exclusions, the repository listing and a probe of the newest photographs to pick
 * the default window, then refreshes. Edits of the window reach refresh through a debounced timer.
 */
#include "triage/library_selection_model.hpp"

#include <algorithm>

#include "orvale/api/client.hpp"
#include "orvale/photos/library_windowing.hpp"

namespace orvale::app {
namespace {

// Both the default-window probe and the window fetch ask for these two kinds only.
const std::vector<photos::MediaType> kTriageMediaTypes = {photos::MediaType::image, photos::MediaType::video};

// Negative when `to` precedes `from`; userEditedTo clamps that to zero.
double secondsBetween(photos::Date from, photos::Date to) { return std::chrono::duration<double>(to - from).count(); }

// A refused or failing check counts as no access.
bool authorize(TriageLibrary& library) {
  try {
    return library.requestAuthorization();
  } catch (...) {
    return false;
  }
}

}  // namespace

LibrarySelectionModel::LibrarySelectionModel(photos::Date from, photos::Date to, TriageEnvironment environment)
    : environment_(std::move(environment)), from_(from), to_(to), windowSpan_(secondsBetween(from, to)) {}

void LibrarySelectionModel::offMain(std::function<std::function<void(LibrarySelectionModel&)>()> work) {
  // Held weakly so pending work does not keep a discarded model alive; its result is then dropped
  // unseen.
  std::weak_ptr<LibrarySelectionModel> weak = weak_from_this();
  environment_.offMainThread([weak, work = std::move(work)]() -> std::function<void()> {
    auto apply = work();
    return [weak, apply = std::move(apply)] {
      if (auto self = weak.lock()) apply(*self);
    };
  });
}

void LibrarySelectionModel::offMainForTarget(std::function<void()> stale,
                                             std::function<std::function<void(LibrarySelectionModel&)>()> work) {
  // The generation is captured on the main thread when the call is made and compared on the main
  // thread when the answer lands: made at 3 and applied after one setTarget, it sees 4 and runs
  // `stale` instead.
  offMain([generation = targetGeneration_, stale = std::move(stale),
           work = std::move(work)]() -> std::function<void(LibrarySelectionModel&)> {
    auto apply = work();
    return [generation, stale, apply = std::move(apply)](LibrarySelectionModel& self) {
      // The window moved to another target meanwhile: this answer is about the one before.
      if (generation != self.targetGeneration_) {
        if (stale) stale();
        return;
      }
      apply(self);
    };
  });
}

void LibrarySelectionModel::setTarget(std::optional<UploadTarget> target) {
  // Only a real change bumps the generation, so re-setting the same target keeps answers in
  // flight.
  if (target != target_) ++targetGeneration_;
  target_ = std::move(target);
}

void LibrarySelectionModel::withLibraryAccess(Done done, std::function<void(LibrarySelectionModel&)> next) {
  offMain(
      [library = environment_.library, done, next = std::move(next)]() -> std::function<void(LibrarySelectionModel&)> {
        // Only the boolean crosses back to the main thread; a throwing check counts as refused.
        const bool granted = authorize(*library);
        return [granted, done, next](LibrarySelectionModel& self) {
          if (!granted) {
            self.statusMessage_.set(std::string(kAccessRequired));
            // A refusal still runs done, so a caller's completion always fires.
            finish(done);
            return;
          }
          next(self);
        };
      });
}

void LibrarySelectionModel::setGapMinutes(double minutes) {
  // Regroups only when set reports a change; manual boundaries are not kept.
  if (gapMinutes_.set(minutes)) detectSessions(false);
}

void LibrarySelectionModel::setRadiusKm(double kilometres) {
  if (radiusKm_.set(kilometres)) detectSessions(false);
}

void LibrarySelectionModel::setHidesUnmatched(bool hides) {
  hidesUnmatched_.set(hides);
  refreshDisplayCache();
}

void LibrarySelectionModel::loadInitial(Done done) {
  if (hasResolvedDefaultWindow_) {
    refresh(std::move(done));
    return;
  }
  // Resolved once per model, also when access is refused: a second call only refreshes.
  hasResolvedDefaultWindow_ = true;
  // The shared library pointer is captured so the off-main work never touches the model itself.
  auto library = environment_.library;
  withLibraryAccess(done, [library, done](LibrarySelectionModel& self) {
    std::weak_ptr<LibrarySelectionModel> weak = self.weak_from_this();
    // Exclusions load first so the probe can skip photographs already imported; the listing
    // follows before the window is fixed.
    self.reloadExclusions([weak, library, done] {
      auto self = weak.lock();
      if (!self) return;
      self->reloadLocations([weak, library, done] {
        auto self = weak.lock();
        if (!self) return;
        self->offMain([library, done]() -> std::function<void(LibrarySelectionModel&)> {
          std::vector<photos::LibraryAsset> newest;
          try {
            // On a throw `newest` stays empty and the flow still reaches refresh, which reports
            // the unreadable index.
            newest = library->fetchMostRecentAssets(kDefaultWindowProbe, kTriageMediaTypes);
          } catch (...) {
            // The refresh that follows reports an unreadable index.
          }
          return [newest = std::move(newest), done](LibrarySelectionModel& self) {
            // Read on the main thread, after reloadExclusions has applied its set.
            const auto remaining = photos::LibraryWindowing::excludingImported(newest, self.excludedLocals_);
            if (auto window = photos::LibraryWindowing::mostRecentDayWindow(remaining, self.environment_.now(),
                                                                            self.environment_.calendar)) {
              self.from_.set(window->from);
              self.to_.set(window->to);
              // Kept in step with the new bounds so a later userEditedFrom keeps this width.
              self.windowSpan_ = secondsBetween(window->from, window->to);
            }
            self.refresh(done);
          };
        });
      });
    });
  });
}

void LibrarySelectionModel::refresh(Done done) {
  auto library = environment_.library;
  withLibraryAccess(done, [library, done](LibrarySelectionModel& self) {
    // Refresh A takes 1, then B takes 2; A's result arrives with 1 ≠ 2 and is dropped, leaving
    // isLoading true until B applies.
    const auto generation = ++self.refreshGeneration_;
    self.isLoading_.set(true);
    // The bounds are read here, on the main thread, and copied into the off-main work.
    const auto from = self.from_.get();
    const auto to = self.to_.get();
    self.offMain([library, from, to, generation, done]() -> std::function<void(LibrarySelectionModel&)> {
      std::optional<photos::PhotoLibraryBrowser::WindowFetch> fetched;
      try {
        // At most kWindowLimit (20,000) photographs; the fetch's truncated flag says whether more
        // were left out.
        fetched = library->fetchAssets(from, to, kWindowLimit, kTriageMediaTypes);
      } catch (...) {
        // Reported below: an empty window would pass a broken index off as an empty library.
      }
      return [fetched = std::move(fetched), generation, done](LibrarySelectionModel& self) mutable {
        // A newer refresh started meanwhile: its window is the one the user now looks at.
        if (generation == self.refreshGeneration_) {
          if (fetched) {
            self.applyFetch(std::move(*fetched));
          } else {
            self.isLoading_.set(false);
            self.statusMessage_.set(std::string(kLibraryUnreadable));
          }
        }
        // done runs whether the result was applied or dropped.
        finish(done);
      };
    });
  });
}

void LibrarySelectionModel::applyFetch(photos::PhotoLibraryBrowser::WindowFetch fetch) {
  // setAssets resets the prepared nearest-repository data only when the list actually changed.
  setAssets(photos::LibraryWindowing::excludingImported(fetch.assets, excludedLocals_));
  truncated_.set(fetch.truncated);
  hasFetched_.set(true);
  isLoading_.set(false);
  // The selection keeps only photographs still present, and the anchor is cleared because display
  // indices no longer match.
  pruneSelection(assets_.get());
  anchorIndex_.set(std::nullopt);
  detectSessions(false);
}

void LibrarySelectionModel::setAssets(std::vector<photos::LibraryAsset> assets) {
  if (assets_.set(std::move(assets))) prepared_.reset();
}

void LibrarySelectionModel::pruneSelection(const std::vector<photos::LibraryAsset>& kept) {
  const auto& selected = selection_.get();
  if (selected.empty()) return;
  // The views point into kept's identifiers, which outlive this call.
  std::unordered_set<std::string_view> present;
  present.reserve(kept.size());
  for (const auto& asset : kept) present.insert(asset.localIdentifier);
  std::unordered_set<std::string> remaining;
  for (const auto& identifier : selected) {
    if (present.contains(identifier)) remaining.insert(identifier);
  }
  selection_.set(std::move(remaining));
}

void LibrarySelectionModel::reloadExclusions(Done done) {
  // Without client, target or loader, done runs at once and the excluded set stays as it was.
  if (!client_ || !target_ || !environment_.loadExclusions) {
    finish(done);
    return;
  }
  // done doubles as the stale handler, so it runs exactly once either way.
  offMainForTarget(done,
                   [loader = environment_.loadExclusions, target = *target_, client = client_,
                    done]() -> std::function<void(LibrarySelectionModel&)> {
                     std::optional<std::unordered_set<std::string>> identifiers;
                     try {
                       identifiers = loader(target, *client);
                     } catch (...) {
                       // The loader reports its own failures; the previous set stays.
                     }
                     return [identifiers = std::move(identifiers), done](LibrarySelectionModel& self) mutable {
                       // A loader that threw leaves `identifiers` empty, keeping the previous set.
                       if (identifiers) self.excludedLocals_ = std::move(*identifiers);
                       finish(done);
                     };
                   });
}

void LibrarySelectionModel::scheduleRefresh() {
  // Cancelling the pending task coalesces edits: three edits 100 ms apart give one refresh 300 ms
  // after the last.
  if (refreshTask_) refreshTask_->cancel();
  std::weak_ptr<LibrarySelectionModel> weak = weak_from_this();
  refreshTask_ = environment_.timer->schedule(kRefreshDebounce, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
}

void LibrarySelectionModel::userEditedFrom() {
  // Moving the start keeps the span: `to` becomes from plus windowSpan_ seconds.
  to_.set(photos::LibraryWindowing::window(from_.get(), windowSpan_).to);
  scheduleRefresh();
}

void LibrarySelectionModel::userEditedTo() {
  // Editing the end redefines the span that later start edits preserve.
  windowSpan_ = std::max(0.0, secondsBetween(from_.get(), to_.get()));
  scheduleRefresh();
}

void LibrarySelectionModel::applyPreset(TimeWindowPreset preset) {
  auto window = presetWindow(preset, environment_.now(), environment_.calendar);
  // A preset that yields no window changes nothing and schedules no refresh.
  if (!window) return;
  from_.set(window->from);
  to_.set(window->to);
  windowSpan_ = secondsBetween(window->from, window->to);
  scheduleRefresh();
}

void LibrarySelectionModel::setPlaceFilter(photos::PlaceFilter filter) {
  placeFilter_.set(std::move(filter));
  refreshDisplayCache();
  // Pruned after the cache is rebuilt, so the selection keeps only photographs the filter still
  // displays.
  pruneSelection(displayedAssets_.get());
  anchorIndex_.set(std::nullopt);
}

}  // namespace orvale::app
