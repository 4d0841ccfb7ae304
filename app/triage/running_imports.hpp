#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/catalogue_models.hpp"
#include "orvale/shellcore/bridge_message.hpp"
#include "triage/triage_import_pipeline.hpp"

namespace orvale::app {

// The imports the application is running, at most one per connection (the project the
// photographs are filed into at the application's one service), so that an "Import media"
// window opened while one runs shows that run instead of sending its photographs a second time.
// A run outlives the window that started it; it is known here from the press of Import until
// its pipeline has returned. Main thread only.
class RunningImports {
 public:
  struct Run {
    std::shared_ptr<TriageImportPipeline> pipeline;
    // The local identifiers the run was given, in the order it sends them.
    std::vector<std::string> identifiers;
    // Where they go, as the window that started the run names it: its request and the manuscript
    // chosen there, if one was.
    shellcore::MediaImportRequest request;
    std::optional<api::CatalogueManuscriptRow> assignment;
  };
  // Told once the run has ended, with why the record cannot take another import, if it cannot.
  using Ended = std::function<void(const std::optional<std::string>& recordProblem)>;

  // Registers the run; false, registering nothing, while another runs for the connection.
  bool begin(const std::string& connectionId, Run run);
  // The run going for the connection, if any; valid until the next call.
  const Run* find(const std::string& connectionId) const;
  // The run begun last of those going, if any; valid until the next call.
  const Run* latest() const;
  // Calls `ended` when the connection's run ends; nothing when none runs.
  void whenEnded(const std::string& connectionId, Ended ended);
  // Forgets the connection's run, then tells those waiting for it.
  void end(const std::string& connectionId, const std::optional<std::string>& recordProblem);

 private:
  struct Entry {
    Run run;
    std::vector<Ended> waiting;
    std::uint64_t begun = 0;
  };
  std::map<std::string, Entry> runs_;
  std::uint64_t begun_ = 0;
};

}  // namespace orvale::app
