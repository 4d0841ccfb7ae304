#include "main_loop.hpp"

#include <glib.h>

#include <thread>

namespace orvale::app::testkit {

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  GMainContext* context = g_main_context_default();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool runPostedWork(std::chrono::milliseconds timeout) {
  // Work is posted at the default priority, and GLib runs sources of one priority in the order
  // they were added and a lower priority only when no higher one is ready: this marker runs once
  // every posted piece of work before it has, and whatever those posted.
  bool reached = false;
  const guint marker = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &reached, nullptr);
  if (runMainLoopUntil([&] { return reached; }, timeout)) return true;
  g_source_remove(marker);
  return false;
}

void runMainLoopFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  runMainLoopUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds(1));
}

}  // namespace orvale::app::testkit
