#include "platform/main_thread.hpp"

#include <glib.h>

namespace orvale::app {

namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void postToMainThread(std::function<void()> work) {
  // g_idle_add_full is documented thread-safe; sigc++ slots and Glib::Dispatcher are not meant to
  // be made on workers, which is why the hop is written against the C API.
  g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)), destroy);
}

bool isMainThread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace orvale::app
