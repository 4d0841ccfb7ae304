#pragma once

#include <functional>

namespace orvale::app {

// Queues work on the main loop (GLib's default main context, which GTK runs); it runs at the
// loop's next turn, never inside this call. Callable from any thread. The work must not throw.
void postToMainThread(std::function<void()> work);

// Whether the calling thread is the one running the main loop.
bool isMainThread();

}  // namespace orvale::app
