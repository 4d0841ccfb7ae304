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
// the shared workers have nothing left to do. The application calls it at quit, so no worker
// still writes settings or logs while the process tears down its statics. Results posted
// meanwhile are not run.
void waitForBackgroundWork();

}  // namespace orvale::app
