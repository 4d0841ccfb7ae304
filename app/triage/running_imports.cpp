/*
 * Tracks at most one import run per connection, in a map keyed by connection id. begin stamps each
 * entry with a rising counter, which latest uses to pick the newest run still going. whenEnded
 * queues listeners on the entry; end removes the entry before calling them.
 */
#include "triage/running_imports.hpp"

namespace orvale::app {

bool RunningImports::begin(const std::string& connectionId, Run run) {
  return runs_.try_emplace(connectionId, Entry{std::move(run), {}, ++begun_}).second;
}

const RunningImports::Run* RunningImports::find(const std::string& connectionId) const {
  auto it = runs_.find(connectionId);
  return it == runs_.end() ? nullptr : &it->second.run;
}

const RunningImports::Run* RunningImports::latest() const {
  const Entry* latest = nullptr;
  // Stamps are unique because each begin takes a new counter value, so there is never a tie.
  for (const auto& [connectionId, entry] : runs_)
    if (!latest || entry.begun > latest->begun) latest = &entry;
  return latest ? &latest->run : nullptr;
}

void RunningImports::whenEnded(const std::string& connectionId, Ended ended) {
  auto it = runs_.find(connectionId);
  if (it != runs_.end()) it->second.waiting.push_back(std::move(ended));
}

void RunningImports::end(const std::string& connectionId, const std::optional<std::string>& recordProblem) {
  auto it = runs_.find(connectionId);
  if (it == runs_.end()) return;
  // Forgotten first: a window told of the end may start the next import at once.
  auto waiting = std::move(it->second.waiting);
  runs_.erase(it);
  for (auto& ended : waiting) ended(recordProblem);
}

}  // namespace orvale::app
