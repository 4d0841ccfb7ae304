#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "orvale/shellcore/bridge_message.hpp"
#include "platform/observable.hpp"
#include "triage/library_selection_model.hpp"
#include "triage/running_imports.hpp"
#include "triage/triage_import_pipeline.hpp"
#include "triage/triage_window_texts.hpp"

namespace orvale::app {

// What the "Import media" window is given besides the page's request.
struct TriageWindowServices {
  // The library, the worker hop, the clock, the calendar and the timer; the exclusion loader is
  // the pipeline's and is set by the window model.
  TriageEnvironment environment;
  // A new service client on every call (one for the model, one per import).
  std::function<std::shared_ptr<api::OrvaleClient>()> makeClient;
  // The pipeline over the library as it is now. Blocks: runs on a worker; may throw.
  std::function<std::shared_ptr<TriageImportPipeline>()> makePipeline;
  // Keeps the folder in the settings and reopens the library on it. Blocks: runs on a worker;
  // throws SettingsWriteError when the settings cannot be saved, another error when the folder
  // cannot be opened.
  std::function<void(const std::filesystem::path&)> useFolder;
  // Requested when the application quits: an import then ends its transfers and returns (closing
  // the window alone lets it finish).
  std::stop_token quit = {};
  // The application's running imports, shared by its windows; none: the window keeps its own.
  std::shared_ptr<RunningImports> running = nullptr;
};

// The state of one "Import media" window: the request it shows, the picture-folder access, the
// selection model and the upload pipeline, the sheets waiting to open and the import action.
// Main thread only; held by a shared_ptr (make()). An import in flight holds the selection model
// and the pipeline, never this object, so closing the window lets the import finish; the running
// imports know it until it ends, so that a window opened meanwhile for its connection shows it.
class TriageWindowModel : public std::enable_shared_from_this<TriageWindowModel> {
 public:
  enum class Page { asking, noAccess, full };
  using Phase = UploadPipeline::Phase;

  static constexpr const char* kFolderUnusable = "That folder could not be opened as your picture folder.";
  static constexpr const char* kSettingsUnsaved =
      "That folder cannot be kept as your picture folder: the settings cannot be saved.";
  static constexpr const char* kRecordUnwritable =
      "Photographs cannot be imported: the record of imported photographs cannot be written.";
  static constexpr const char* kRecordUnreadable =
      "Photographs cannot be imported: the record of imported photographs cannot be read.";

  // The selection model's window runs from the start of today to now.
  static std::shared_ptr<TriageWindowModel> make(shellcore::MediaImportRequest request, TriageWindowServices services);
  TriageWindowModel(const TriageWindowModel&) = delete;
  TriageWindowModel& operator=(const TriageWindowModel&) = delete;

  // The request the window works for (a request arriving during an import waits until it ends).
  const Observable<shellcore::MediaImportRequest>& request() const { return request_; }
  std::string headerTitle() const { return triageHeaderTitle(request_.get()); }
  // While the window's first photographs are on their way, which takes as long as the folder's
  // first index: how far the pass reading the folder has come (read and toRead 0 before it says).
  const Observable<std::optional<photos::IndexProgress>>& folderReading() const { return folderReading_; }
  // How often the pass is asked meanwhile.
  static constexpr std::chrono::milliseconds kReadingPoll{250};
  // None while the library is asked, then whether it may be browsed.
  const Observable<std::optional<bool>>& authorized() const { return authorized_; }
  Page page() const;

  LibrarySelectionModel& model() const { return *model_; }
  const std::shared_ptr<LibrarySelectionModel>& sharedModel() const { return model_; }
  // Requested when the application quits.
  std::stop_token quit() const { return services_.quit; }
  // None until the start sequence has made it.
  const Observable<std::shared_ptr<TriageImportPipeline>>& pipeline() const { return pipeline_; }
  // From the press of Import until the refresh after the run has ended; also in a window opened
  // while an import for its connection runs, which then shows that run.
  const Observable<bool>& importing() const { return importing_; }
  // Why the imported record cannot take an import, when last checked (at the start, after each
  // import and at a switch to another connection): it cannot be written, or it or its journal
  // cannot be read. While there is a reason, Import stays disabled and the status says it.
  const Observable<std::optional<std::string>>& recordProblem() const { return recordProblem_; }
  // The latest request that arrived during the import, waiting for it to end.
  const std::optional<shellcore::MediaImportRequest>& waitingRequest() const { return waitingRequest_; }

  // Sets the model's client and target, asks for the library, makes the pipeline and loads.
  void start();
  // A request handed over while the window is open: switches at once, or after the running
  // import and its follow-up (the latest request wins).
  void receive(shellcore::MediaImportRequest request);
  // The folder picked on the no-access page: kept, the library reopened on it, then start().
  void chooseFolder(std::filesystem::path folder);

  // --- footer and import ---
  // The photographs Import would send: the selected ones on display.
  std::int64_t importCount() const;
  TriageFooterView footer() const;
  bool canImport() const { return footer().buttonEnabled; }
  // Runs the pipeline on what is selected now and to where it is filed now, then reloads the
  // exclusions, empties the selection and refreshes, whatever the outcome.
  void importSelected();

  // --- the sheets: each is open while its field holds a value ---
  const Observable<std::optional<std::string>>& newRepositoryName() const { return newRepositoryName_; }
  const Observable<std::optional<std::string>>& referenceDraft() const { return referenceDraft_; }
  void setNewRepositoryName(std::optional<std::string> name) { newRepositoryName_.set(std::move(name)); }
  void setReferenceDraft(std::optional<std::string> draft) { referenceDraft_.set(std::move(draft)); }
  // Whether the new repository can be located from the selection.
  bool canLocate() const { return !model_->selection().get().empty(); }
  // The sheets' confirmations: each closes its sheet, then starts the model's operation.
  void createRepository(const std::string& name, const std::string& abbreviation, bool locateFromSelection);
  void applyReference(const std::string& text);

 private:
  TriageWindowModel(shellcore::MediaImportRequest request, TriageWindowServices services);
  // Shared with the exclusion loader, which runs on workers.
  struct PipelineSlot {
    std::mutex mutex;
    std::shared_ptr<TriageImportPipeline> pipeline;
  };

  void switchTo(shellcore::MediaImportRequest request);
  // Shows the import running for the request's connection, if one runs, with the target it files
  // to (a request for another waits until it ends), and follows it up as its own when it ends.
  void joinRunningImport();
  // After a run: the exclusions reloaded, the selection emptied and the window refreshed, on the
  // model the run holds; then the window, if it is still there, takes the outcome.
  static void followUp(std::shared_ptr<LibrarySelectionModel> model, std::weak_ptr<TriageWindowModel> weak,
                       std::optional<std::string> recordProblem);
  void importEnded(std::optional<std::string> recordProblem);
  // Says why nothing can be imported while the record cannot take it.
  void sayRecordProblem();
  void setRecordProblem(std::optional<std::string> problem);
  // Looks at the record of the request's connection again, off the main thread.
  void checkRecord();
  void setPipeline(std::shared_ptr<TriageImportPipeline> pipeline);
  void offMain(std::function<std::function<void(TriageWindowModel&)>()> work);
  // Asks the library how far its pass has come, and again after a while, until the first load ends.
  void readingStarted();
  void followReading();
  void readingEnded();

  TriageWindowServices services_;
  std::shared_ptr<RunningImports> running_;
  std::shared_ptr<PipelineSlot> slot_ = std::make_shared<PipelineSlot>();
  std::shared_ptr<LibrarySelectionModel> model_;
  Observable<shellcore::MediaImportRequest> request_;
  Observable<std::optional<bool>> authorized_{std::nullopt};
  Observable<std::optional<photos::IndexProgress>> folderReading_{std::nullopt};
  std::unique_ptr<Timer::Handle> readingPoll_;
  Observable<std::shared_ptr<TriageImportPipeline>> pipeline_{nullptr};
  Observable<bool> importing_{false};
  Observable<std::optional<std::string>> recordProblem_{std::nullopt};
  Observable<std::optional<std::string>> newRepositoryName_{std::nullopt};
  Observable<std::optional<std::string>> referenceDraft_{std::nullopt};
  std::optional<shellcore::MediaImportRequest> waitingRequest_;
  // Start sequences begun so far; only the newest one's answer is applied.
  std::uint64_t startGeneration_ = 0;
};

// The upload target a request names (its label is not part of it).
UploadTarget uploadTargetOf(const shellcore::MediaImportRequest& request);

}  // namespace orvale::app
