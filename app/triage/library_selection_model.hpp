#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvale/api/catalogue_models.hpp"
#include "orvale/api/catalogue_references.hpp"
#include "orvale/base/uuid.hpp"
#include "orvale/photos/calendar.hpp"
#include "orvale/photos/library_asset.hpp"
#include "orvale/photos/session_clustering.hpp"
#include "platform/background.hpp"
#include "platform/observable.hpp"
#include "platform/timer.hpp"
#include "triage/repository_sessions.hpp"
#include "triage/time_window_preset.hpp"
#include "triage/triage_library.hpp"
#include "triage/upload_target.hpp"

namespace orvale::api {
class OrvaleClient;
}

namespace orvale::app {

// What the triage model works with besides its own state. The app passes the folder library and
// keeps the defaults; tests pass fakes, an executor that runs work at once and a hand-fired timer.
struct TriageEnvironment {
  // Runs work off the main thread and its result on it (runOffMainThread's contract).
  using OffMainThread = std::function<void(std::function<std::function<void()>()>)>;
  // The local identifiers already imported for the target; runs off the main thread, never throws.
  using ExclusionLoader = std::function<std::unordered_set<std::string>(const UploadTarget&, api::OrvaleClient&)>;

  std::shared_ptr<TriageLibrary> library;
  OffMainThread offMainThread = runOffMainThread;
  std::function<photos::Date()> now = [] { return std::chrono::system_clock::now(); };
  photos::Calendar calendar = photos::Calendar::current();
  std::shared_ptr<Timer> timer = mainLoopTimer();
  ExclusionLoader loadExclusions;
};

// The modifier keys held during a click: Ctrl toggles, Shift extends from the anchor.
struct ClickModifiers {
  bool toggle = false;
  bool extend = false;
};

// The state behind the "Import media" window: the time window, its photographs minus the imported
// ones, the selection, the grouping into repositories and sessions, the grid's display cache, the
// status line and the filing target. Main thread only. Operations that wait (library fetches,
// service calls) run their work off the main thread and apply the result on it; each takes an
// optional `done` that runs once everything has been applied. Own it through a shared_ptr: work
// in flight holds it weakly and drops its result once the model has gone.
class LibrarySelectionModel : public std::enable_shared_from_this<LibrarySelectionModel> {
 public:
  using Done = std::function<void()>;
  using Buckets = std::vector<std::shared_ptr<const RepositorySessions>>;
  using BoundaryMap = std::map<std::optional<base::UUID>, std::vector<std::int64_t>>;

  static constexpr std::int64_t kWindowLimit = 20'000;
  static constexpr std::int64_t kDefaultWindowProbe = 500;
  static constexpr std::chrono::milliseconds kRefreshDebounce{300};
  static constexpr const char* kAccessRequired = "Access to your picture folder is required to browse the library.";
  static constexpr const char* kLibraryUnreadable = "Your picture folder's index could not be read.";
  static constexpr const char* kRotationFailed = "Could not rotate the photograph.";

  LibrarySelectionModel(photos::Date from, photos::Date to, TriageEnvironment environment);
  LibrarySelectionModel(const LibrarySelectionModel&) = delete;
  LibrarySelectionModel& operator=(const LibrarySelectionModel&) = delete;

  // --- state ---
  const Observable<photos::Date>& from() const { return from_; }
  const Observable<photos::Date>& to() const { return to_; }
  double windowSpan() const { return windowSpan_; }
  const Observable<std::vector<photos::LibraryAsset>>& assets() const { return assets_; }
  const Observable<bool>& truncated() const { return truncated_; }
  const Observable<bool>& hasFetched() const { return hasFetched_; }
  const Observable<bool>& isLoading() const { return isLoading_; }
  const Observable<double>& thumbnailEdge() const { return thumbnailEdge_; }
  const Observable<std::unordered_set<std::string>>& selection() const { return selection_; }
  const Observable<std::optional<std::int64_t>>& anchorIndex() const { return anchorIndex_; }
  const Observable<base::UUID>& thumbnailRefreshToken() const { return thumbnailRefreshToken_; }
  const Observable<double>& gapMinutes() const { return gapMinutes_; }
  const Observable<double>& radiusKm() const { return radiusKm_; }
  const Observable<bool>& hidesUnmatched() const { return hidesUnmatched_; }
  const Observable<photos::PlaceFilter>& placeFilter() const { return placeFilter_; }
  const Announced<Buckets>& sessions() const { return sessions_; }
  const BoundaryMap& boundariesByBucket() const { return boundariesByBucket_; }
  const Observable<std::optional<std::string>>& statusMessage() const { return statusMessage_; }
  const std::shared_ptr<api::OrvaleClient>& client() const { return client_; }
  const std::optional<UploadTarget>& target() const { return target_; }
  const Observable<std::vector<photos::RepositoryTarget>>& targets() const { return targets_; }
  const Observable<std::vector<api::CatalogueRepository>>& repositories() const { return repositories_; }
  const std::unordered_map<base::UUID, api::CatalogueRepository>& rowsByTargetID() const { return rowsByTargetID_; }
  const std::unordered_set<std::string>& excludedLocals() const { return excludedLocals_; }
  bool hasResolvedDefaultWindow() const { return hasResolvedDefaultWindow_; }
  const Observable<std::optional<api::CatalogueManuscriptRow>>& assignment() const { return assignment_; }
  const Observable<bool>& hasLocatedTargets() const { return hasLocatedTargets_; }
  const Observable<std::vector<photos::LibraryAsset>>& displayedAssets() const { return displayedAssets_; }
  const Announced<std::vector<DisplaySection>>& displaySections() const { return displaySections_; }
  const Observable<bool>& showsRepositoryHeaders() const { return showsRepositoryHeaders_; }

  // --- writes by the window's controls (follow setFrom / setTo with userEditedFrom / userEditedTo) ---
  void setFrom(photos::Date from) { from_.set(from); }
  void setTo(photos::Date to) { to_.set(to); }
  void setThumbnailEdge(double edge) { thumbnailEdge_.set(edge); }
  void setThumbnailRefreshToken(base::UUID token) { thumbnailRefreshToken_.set(token); }
  void setSelection(std::unordered_set<std::string> selection) { selection_.set(std::move(selection)); }
  // A changed gap or radius regroups and drops the manual session boundaries.
  void setGapMinutes(double minutes);
  void setRadiusKm(double kilometres);
  // Every write rebuilds the display cache.
  void setHidesUnmatched(bool hides);
  void setAssignment(std::optional<api::CatalogueManuscriptRow> assignment) { assignment_.set(std::move(assignment)); }
  void setClient(std::shared_ptr<api::OrvaleClient> client) { client_ = std::move(client); }
  // A different target drops the results of service calls still out for the one before.
  void setTarget(std::optional<UploadTarget> target);
  // A grid cell could not turn a photograph; the rotation's own errors are for the log only.
  void reportRotationFailure() { statusMessage_.set(std::string(kRotationFailed)); }
  // The window's own messages (a folder that cannot be used; none when it moves to a new target).
  void setStatusMessage(std::optional<std::string> message) { statusMessage_.set(std::move(message)); }
  // While set, regrouping writes this in place of its summary: a reason that holds until the
  // window clears it (why nothing can be imported) outlasts a widened time window or a new gap.
  void setStandingMessage(std::optional<std::string> message) { standingMessage_ = std::move(message); }

  // --- loading and the time window ---
  // The first run resolves the default window (the day of the newest photograph not yet imported)
  // and refreshes; later runs only refresh.
  void loadInitial(Done done = {});
  // Fetches [from, to] and regroups. Only the newest of overlapping refreshes is applied, and
  // isLoading stays true until it has been.
  void refresh(Done done = {});
  // Reloads the identifiers already imported for the target (nothing without client or target).
  void reloadExclusions(Done done = {});
  void userEditedFrom();
  void userEditedTo();
  void applyPreset(TimeWindowPreset preset);
  void setPlaceFilter(photos::PlaceFilter filter);

  // --- selection ---
  void select(const photos::LibraryAsset& asset, std::int64_t displayIndex, ClickModifiers modifiers = {});
  void selectAll();
  void deselectAll();
  // The bucket's photographs in range, replacing the selection; a range reaching outside the bucket
  // is cut to it.
  void selectCluster(photos::IndexRange range, const RepositorySessions& bucket);
  // The selected identifiers in display order; selected photographs not displayed are left out.
  std::vector<std::string> orderedSelectionIdentifiers() const;

  // --- grouping and display ---
  void detectSessions(bool preservingBoundaries);
  void refreshDisplayCache();
  static std::string sessionSummary(const std::vector<RepositorySessions>& result,
                                    const std::vector<photos::RepositoryTarget>& targets, double radiusKm);

  // --- manual session editing (display indices; an index outside every section does nothing) ---
  struct BucketLocation {
    std::optional<base::UUID> repoID;
    std::int64_t localIndex = 0;
    bool operator==(const BucketLocation&) const = default;
  };
  struct SelectionSpan {
    std::optional<base::UUID> repoID;
    std::int64_t localStart = 0;
    std::int64_t localEnd = 0;  // inclusive
    bool operator==(const SelectionSpan&) const = default;
  };
  // True on the first photograph of a session that is not its bucket's first.
  bool mergeableBoundary(std::int64_t displayIndex) const;
  void startSessionHere(std::int64_t displayIndex);
  void mergeSessionHere(std::int64_t displayIndex);
  // The selected, displayed photographs when they form one unbroken run within one bucket.
  std::optional<SelectionSpan> selectionSpan() const;
  void makeSessionFromSelection();

  // --- the connection's catalogue ---
  // Lists the repositories; a failure empties the lists silently and keeps the assignment.
  void reloadLocations(Done done = {});
  // What a successful listing stores: the repositories, the located ones as targets, then the
  // preselection.
  void applyRepositories(std::vector<api::CatalogueRepository> repositories);
  // A node id of 32 hexadecimal digits, dashes anywhere ignored.
  static std::optional<base::UUID> targetID(const std::string& nodeID);

  // --- filing target ---
  // Every repository's manuscripts, in the listing's order.
  std::vector<api::CatalogueManuscriptRow> allManuscripts() const;
  // The one located repository whose bucket holds every selected, displayed photograph.
  std::optional<base::UUID> selectedRepositoryID() const;
  std::vector<api::CatalogueManuscriptRow> manuscriptsForSelection() const;
  // The request's target, filed under the assigned manuscript when there is one.
  UploadTarget effectiveTarget() const;
  std::string assignmentLabel() const;
  // Neither a manuscript, nor a shelfmark, nor an item key says where the photographs go.
  bool needsAssignment() const;
  // The repository the request names: an exact title first, then one that contains the name.
  std::optional<api::CatalogueRepository> suggestedRepository() const;
  // How many photographs of the window were grouped under the repository.
  std::int64_t claimedCount(const api::CatalogueRepository& repository) const;

  // --- catalogue actions: nothing is sent (and nothing said) without a client and a target ---
  // Creates a repository named by the trimmed name; locates it from the selection when asked.
  void createRepository(const std::string& name, const std::string& abbreviation, bool locateFromSelection,
                        Done done = {});
  // Stores the selected photographs' mean position as the repository's place, then regroups.
  void locate(const api::CatalogueRepository& repository, Done done = {});
  // What applying the reference would create; none on failure. No status either way.
  void planReference(const std::string& text, std::function<void(std::optional<api::ReferencePlan>)> result);
  // Creates what the reference describes and files under the manuscript it created.
  void applyReference(const std::string& text, Done done = {});
  // Adds the manuscript to the user's library and files under it.
  void createReference(const api::CatalogueManuscriptRow& manuscript, Done done = {});

 private:
  struct Prepared;
  // The summary; unmatchedDistances are the distances from each unmatched photograph that has a
  // position to its nearest repository.
  static std::string summaryText(const std::vector<const RepositorySessions*>& result, bool hasTargets, double radiusKm,
                                 std::vector<double> unmatchedDistances);

  // The section whose display range holds the index (binary search: the grid asks per cell).
  const DisplaySection* sectionContaining(std::int64_t displayIndex) const;
  std::optional<BucketLocation> bucketLocation(std::int64_t displayIndex) const;
  // Asks for library access off the main thread; refused, the status says so and done runs.
  void withLibraryAccess(Done done, std::function<void(LibrarySelectionModel&)> next);
  void scheduleRefresh();
  static void finish(const Done& done) {
    if (done) done();
  }
  // Whether the catalogue may be asked: a client and a target are set.
  bool canReachCatalogue() const { return client_ && target_; }
  void applyFetch(photos::PhotoLibraryBrowser::WindowFetch fetch);
  void pruneSelection(const std::vector<photos::LibraryAsset>& kept);
  void setAssets(std::vector<photos::LibraryAsset> assets);
  void setTargets(std::vector<photos::RepositoryTarget> targets);
  const Prepared& prepared();
  void preselectAssignmentIfPossible();
  // Runs work off the main thread; its result is applied only while the model lives.
  void offMain(std::function<std::function<void(LibrarySelectionModel&)>()> work);
  // The same for a service call about the current target: its result is applied only while the
  // target is still the one it was made for; otherwise `stale` runs instead.
  void offMainForTarget(std::function<void()> stale, std::function<std::function<void(LibrarySelectionModel&)>()> work);

  TriageEnvironment environment_;

  Observable<photos::Date> from_;
  Observable<photos::Date> to_;
  double windowSpan_;
  Observable<std::vector<photos::LibraryAsset>> assets_{{}};
  Observable<bool> truncated_{false};
  Observable<bool> hasFetched_{false};
  Observable<bool> isLoading_{false};
  Observable<double> thumbnailEdge_{130};
  Observable<std::unordered_set<std::string>> selection_{{}};
  Observable<std::optional<std::int64_t>> anchorIndex_{std::nullopt};
  Observable<base::UUID> thumbnailRefreshToken_{base::UUID::random()};
  Observable<double> gapMinutes_{10};
  Observable<double> radiusKm_{0.1};
  Observable<bool> hidesUnmatched_{false};
  Observable<photos::PlaceFilter> placeFilter_{photos::PlaceFilter::all()};
  Announced<Buckets> sessions_{{}};
  BoundaryMap boundariesByBucket_;
  Observable<std::optional<std::string>> statusMessage_{std::nullopt};
  std::optional<std::string> standingMessage_;
  std::shared_ptr<api::OrvaleClient> client_;
  std::optional<UploadTarget> target_;
  Observable<std::vector<photos::RepositoryTarget>> targets_{{}};
  Observable<std::vector<api::CatalogueRepository>> repositories_{{}};
  std::unordered_map<base::UUID, api::CatalogueRepository> rowsByTargetID_;
  std::unordered_set<std::string> excludedLocals_;
  bool hasResolvedDefaultWindow_ = false;
  std::unique_ptr<Timer::Handle> refreshTask_;
  Observable<std::optional<api::CatalogueManuscriptRow>> assignment_{std::nullopt};
  Observable<bool> hasLocatedTargets_{false};
  Observable<std::vector<photos::LibraryAsset>> displayedAssets_{{}};
  Announced<std::vector<DisplaySection>> displaySections_{{}};
  Observable<bool> showsRepositoryHeaders_{false};

  // Regrouping on a slider tick reuses each photograph's nearest repository, found once per
  // change of the photographs or the repositories.
  std::shared_ptr<const Prepared> prepared_;
  // Refreshes started so far; a result is applied only when it belongs to the newest.
  std::uint64_t refreshGeneration_ = 0;
  // Changes of target so far; a service call's result is applied only for the target it asked about.
  std::uint64_t targetGeneration_ = 0;
};

}  // namespace orvale::app
