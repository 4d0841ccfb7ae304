#include "triage/triage_window_model.hpp"

#include "platform/settings_store.hpp"

namespace orvale::app {

UploadTarget uploadTargetOf(const shellcore::MediaImportRequest& request) {
  return UploadTarget{request.connectionId, request.itemKey, request.repository, request.shelfmark};
}

namespace {

// Why the record cannot take an import now, if it cannot. Blocks on the disk.
std::optional<std::string> recordProblemOf(const TriageImportPipeline* pipeline, const std::string& connectionId) {
  // A pipeline whose record cannot be written would send photographs it cannot record.
  if (!pipeline || !pipeline->recordWritable()) return TriageWindowModel::kRecordUnwritable;
  // What it holds is unknown: the photographs show again, and sent, they could not be recorded.
  if (!pipeline->recordReadable(connectionId)) return TriageWindowModel::kRecordUnreadable;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<TriageWindowModel> TriageWindowModel::make(shellcore::MediaImportRequest request,
                                                           TriageWindowServices services) {
  return std::shared_ptr<TriageWindowModel>(new TriageWindowModel(std::move(request), std::move(services)));
}

TriageWindowModel::TriageWindowModel(shellcore::MediaImportRequest request, TriageWindowServices services)
    : services_(std::move(services)),
      running_(services_.running ? services_.running : std::make_shared<RunningImports>()),
      request_(std::move(request)) {
  TriageEnvironment environment = services_.environment;
  // The imported record must hide what was imported: the loader asks whichever pipeline the
  // start sequence made last (none yet: nothing is hidden).
  environment.loadExclusions = [slot = slot_](const UploadTarget& target, api::OrvaleClient& client) {
    std::shared_ptr<TriageImportPipeline> pipeline;
    {
      std::lock_guard lock(slot->mutex);
      pipeline = slot->pipeline;
    }
    return pipeline ? pipeline->importedIdentifiers(target, client) : std::unordered_set<std::string>{};
  };
  const photos::Date now = environment.now();
  const photos::Date from = environment.calendar.startOfDay(now);
  model_ = std::make_shared<LibrarySelectionModel>(from, now, std::move(environment));
}

TriageWindowModel::Page TriageWindowModel::page() const {
  const auto& authorized = authorized_.get();
  if (!authorized) return Page::asking;
  return *authorized ? Page::full : Page::noAccess;
}

void TriageWindowModel::offMain(std::function<std::function<void(TriageWindowModel&)>()> work) {
  std::weak_ptr<TriageWindowModel> weak = weak_from_this();
  services_.environment.offMainThread([weak, work = std::move(work)]() -> std::function<void()> {
    auto apply = work();
    return [weak, apply = std::move(apply)] {
      if (auto self = weak.lock()) apply(*self);
    };
  });
}

void TriageWindowModel::setPipeline(std::shared_ptr<TriageImportPipeline> pipeline) {
  {
    std::lock_guard lock(slot_->mutex);
    slot_->pipeline = pipeline;
  }
  pipeline_.set(std::move(pipeline));
}

void TriageWindowModel::start() {
  // Before anything can wait: whatever the model does next goes to this request's target.
  model_->setClient(services_.makeClient());
  model_->setTarget(uploadTargetOf(request_.get()));
  authorized_.set(std::nullopt);
  const auto generation = ++startGeneration_;
  offMain([library = services_.environment.library, makePipeline = services_.makePipeline, generation,
           connectionId = request_.get().connectionId]() -> std::function<void(TriageWindowModel&)> {
    bool granted = false;
    try {
      granted = library->requestAuthorization();
    } catch (...) {
      // A check that fails counts as no access.
    }
    std::shared_ptr<TriageImportPipeline> pipeline;
    std::optional<std::string> problem;
    if (granted) {
      try {
        pipeline = makePipeline();
      } catch (...) {
        // No pipeline: nothing can be recorded.
      }
      problem = recordProblemOf(pipeline.get(), connectionId);
    }
    return [generation, granted, pipeline, problem](TriageWindowModel& self) {
      if (generation != self.startGeneration_) return;
      if (pipeline) self.setPipeline(pipeline);
      self.setRecordProblem(problem);
      self.authorized_.set(granted);
      if (!granted) {
        self.readingEnded();
        return;
      }
      self.joinRunningImport();
      self.readingStarted();
      // Said after the load, whose grouping summary would otherwise replace it at once.
      std::weak_ptr<TriageWindowModel> weak = self.weak_from_this();
      self.model_->loadInitial([weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        if (generation == self->startGeneration_) self->readingEnded();
        self->sayRecordProblem();
      });
    };
  });
}

void TriageWindowModel::readingStarted() {
  readingEnded();
  folderReading_.set(photos::IndexProgress{});
  followReading();
}

void TriageWindowModel::followReading() {
  readingPoll_ = services_.environment.timer->schedule(kReadingPoll, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->folderReading_.get()) return;
    // Fired: the handle has nothing left to cancel (cancelling the firing one would drop this).
    self->readingPoll_.reset();
    const auto& library = self->services_.environment.library;
    self->folderReading_.set(library->indexProgress().value_or(photos::IndexProgress{}));
    self->followReading();
  });
}

void TriageWindowModel::readingEnded() {
  if (readingPoll_) readingPoll_->cancel();
  readingPoll_.reset();
  folderReading_.set(std::nullopt);
}

void TriageWindowModel::chooseFolder(std::filesystem::path folder) {
  authorized_.set(std::nullopt);
  ++startGeneration_;  // an answer still on its way is about the old folder
  offMain([useFolder = services_.useFolder, folder = std::move(folder)]() -> std::function<void(TriageWindowModel&)> {
    // Said below; the old library stays.
    std::optional<std::string> complaint;
    try {
      useFolder(folder);
    } catch (const SettingsWriteError&) {
      // The folder may be fine: what failed is keeping it.
      complaint = kSettingsUnsaved;
    } catch (...) {
      complaint = kFolderUnusable;
    }
    return [complaint](TriageWindowModel& self) {
      self.model_->setStatusMessage(complaint);
      self.start();
    };
  });
}

void TriageWindowModel::receive(shellcore::MediaImportRequest request) {
  if (importing_.get()) {
    // The header keeps the running import's target until its follow-up has ended.
    if (request == request_.get())
      waitingRequest_.reset();
    else
      waitingRequest_ = std::move(request);
    return;
  }
  if (request == request_.get()) return;
  switchTo(std::move(request));
}

void TriageWindowModel::switchTo(shellcore::MediaImportRequest request) {
  model_->setTarget(uploadTargetOf(request));
  model_->setClient(services_.makeClient());
  model_->setAssignment(std::nullopt);
  model_->setSelection({});
  model_->setPlaceFilter(photos::PlaceFilter::all());
  model_->setStatusMessage(std::nullopt);
  // Last: its observers read the model's new target (the footer's filing hint).
  request_.set(std::move(request));
  // Without access (or while still asking) the start sequence's own load uses the new target.
  if (authorized_.get() != true) return;
  joinRunningImport();
  checkRecord();
  std::weak_ptr<LibrarySelectionModel> weak = model_;
  std::weak_ptr<TriageWindowModel> window = weak_from_this();
  model_->reloadExclusions([weak, window] {
    if (auto model = weak.lock())
      model->reloadLocations([weak, window] {
        if (auto model = weak.lock())
          model->refresh([window] {
            if (auto self = window.lock()) self->sayRecordProblem();
          });
      });
  });
}

void TriageWindowModel::checkRecord() {
  offMain([pipeline = pipeline_.get(),
           connectionId = request_.get().connectionId]() -> std::function<void(TriageWindowModel&)> {
    auto problem = recordProblemOf(pipeline.get(), connectionId);
    return [connectionId, problem = std::move(problem)](TriageWindowModel& self) {
      // An answer about a connection the window has left since says nothing.
      if (self.request_.get().connectionId != connectionId) return;
      self.setRecordProblem(problem);
      self.sayRecordProblem();
    };
  });
}

void TriageWindowModel::sayRecordProblem() {
  if (const auto& problem = recordProblem_.get()) model_->setStatusMessage(*problem);
}

std::int64_t TriageWindowModel::importCount() const {
  return static_cast<std::int64_t>(model_->orderedSelectionIdentifiers().size());
}

TriageFooterView TriageWindowModel::footer() const {
  const auto& pipeline = pipeline_.get();
  return triageFooterView(TriageFooterState{
      .phase = pipeline ? pipeline->phase().get() : Phase::idle(),
      .importCount = importCount(),
      .needsAssignment = model_->needsAssignment(),
      .assignmentLabel = model_->assignmentLabel(),
      .importBlocked = importing_.get() || !pipeline || recordProblem_.get().has_value(),
  });
}

void TriageWindowModel::importSelected() {
  if (!canImport()) return;
  // What is selected and where it goes now; later edits do not reach this import.
  auto identifiers = model_->orderedSelectionIdentifiers();
  auto target = model_->effectiveTarget();
  auto pipeline = pipeline_.get();
  // Another window's import for the connection still runs: its photographs must not go twice.
  if (!running_->begin(target.connectionId,
                       RunningImports::Run{pipeline, identifiers, request_.get(), model_->assignment().get()}))
    return;
  importing_.set(true);
  // The import holds the model and the pipeline, not the window: closing it lets the run finish.
  services_.environment.offMainThread([pipeline, running = running_, model = model_, client = services_.makeClient(),
                                       identifiers = std::move(identifiers), target = std::move(target),
                                       quit = services_.quit, weak = weak_from_this()]() -> std::function<void()> {
    pipeline->run(identifiers, target, client, quit);
    // Merges that failed during the run are silent: the record is looked at again here.
    auto problem = recordProblemOf(pipeline.get(), target.connectionId);
    return [running, connectionId = target.connectionId, model, weak, problem = std::move(problem)] {
      running->end(connectionId, problem);
      followUp(model, weak, problem);
    };
  });
}

void TriageWindowModel::joinRunningImport() {
  // A window showing an import already follows it up.
  if (importing_.get()) return;
  const auto connectionId = request_.get().connectionId;
  const auto* run = running_->find(connectionId);
  if (!run) return;
  // As the window that started it shows it: where it files, its progress, its photographs
  // selected, Import off. A request of the window's own for another target waits for the run to
  // end, as one arriving during an import does.
  if (run->request != request_.get()) {
    waitingRequest_ = request_.get();
    model_->setTarget(uploadTargetOf(run->request));
    request_.set(run->request);
  }
  model_->setAssignment(run->assignment);
  setPipeline(run->pipeline);
  model_->setSelection({run->identifiers.begin(), run->identifiers.end()});
  importing_.set(true);
  running_->whenEnded(connectionId, [weak = weak_from_this()](const std::optional<std::string>& problem) {
    // A window closed since has nothing left to bring up to date.
    if (auto self = weak.lock()) followUp(self->model_, weak, problem);
  });
}

void TriageWindowModel::followUp(std::shared_ptr<LibrarySelectionModel> model, std::weak_ptr<TriageWindowModel> weak,
                                 std::optional<std::string> recordProblem) {
  model->reloadExclusions([model, weak, recordProblem] {
    model->setSelection({});
    model->refresh([weak, recordProblem] {
      if (auto self = weak.lock()) self->importEnded(recordProblem);
    });
  });
}

void TriageWindowModel::setRecordProblem(std::optional<std::string> problem) {
  recordProblem_.set(problem);
  // Import stays disabled for this reason: no regrouping's summary may take its place.
  model_->setStandingMessage(std::move(problem));
}

void TriageWindowModel::importEnded(std::optional<std::string> recordProblem) {
  setRecordProblem(std::move(recordProblem));
  sayRecordProblem();
  importing_.set(false);
  if (!waitingRequest_) return;
  auto request = std::move(*waitingRequest_);
  waitingRequest_.reset();
  switchTo(std::move(request));
}

void TriageWindowModel::createRepository(const std::string& name, const std::string& abbreviation,
                                         bool locateFromSelection) {
  setNewRepositoryName(std::nullopt);
  model_->createRepository(name, abbreviation, locateFromSelection);
}

void TriageWindowModel::applyReference(const std::string& text) {
  setReferenceDraft(std::nullopt);
  model_->applyReference(text);
}

}  // namespace orvale::app
