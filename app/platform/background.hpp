#pragma once

#include <functional>
#include <stop_token>

namespace orvale::app {

// Runs `work` on a worker thread; the function it returns then runs on the main loop. Network,
// disk and image work never runs on the main thread: windows start it here and apply what it
// returns when it comes back. `work` must not throw.
void runOffMainThread(std::function<std::function<void()>()> work);

// The same for the many small jobs that are often called off before they start (thumbnails): a
// few workers shared by the whole application take them in order, and a job whose stop was
// requested before its turn is dropped without running.
inline constexpr int kSharedWorkerCount = 4;
void runOnSharedWorkers(std::stop_token stop, std::function<std::function<void()>()> work);

// Blocks until every worker started by runOffMainThread has ended and dropped what it holds, and
// the shared workers have nothing left to do. Results posted meanwhile are not run.
void waitForBackgroundWork();

// What the application waits for at quit: every worker started by runOffMainThread (imports,
// settings, edits and records are written there), not the shared workers' jobs, which only decode
// and write nothing. Results posted meanwhile are not run.
void waitForWorkThatWrites();
// Whether a shared worker is still at a job. The process then ends without tearing down its
// statics under it: nothing such a job does is kept.
bool sharedWorkersBusy();

}  // namespace orvale::app
