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

// Runs `work` on a thread of its own that the application's quit does not wait for: work that
// writes nothing kept and that a slow disk may hold as long as it likes (the opening of the picture
// folder, whose only writes go to its index, a cache SQLite keeps whole). Whoever waits for its
// outcome waits with a stop. `work` must not throw.
void runWritingNothing(std::function<void()> work);

// Blocks until every worker started by runOffMainThread or runWritingNothing has ended and dropped
// what it holds, and the shared workers have nothing left to do. Results posted meanwhile are not run.
void waitForBackgroundWork();

// What the application waits for at quit: every worker started by runOffMainThread (imports,
// settings, edits and records are written there), not the shared workers' jobs, which only decode
// and write nothing, nor the work of runWritingNothing. Results posted meanwhile are not run.
void waitForWorkThatWrites();
// Whether a shared worker or a thread of runWritingNothing is still at its work. The process then
// ends without tearing down its statics under it: nothing such work does is kept.
bool workWritingNothingBusy();

}  // namespace orvale::app
