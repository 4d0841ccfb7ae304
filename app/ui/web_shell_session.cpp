// Taking a natively established web session into the web view: WebKitGTK cannot start a POST
// navigation with headers of ours, so the redeem reply's cookies are stored in the view's own
// network session (HttpOnly ones included) and the page it leads to is loaded afterwards.

#include <libsoup/soup.h>

#include "ui/web_shell.hpp"

namespace orvale::app {

namespace {

struct PendingSession {
  std::weak_ptr<WebShell> shell;
  std::string location;
  int outstanding = 0;
};

void loadWhenStored(PendingSession* pending) {
  if (--pending->outstanding > 0) return;
  if (auto shell = pending->shell.lock()) webkit_web_view_load_uri(shell->view(), pending->location.c_str());
  delete pending;
}

void onCookieAdded(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingSession*>(data);
  GError* error = nullptr;
  if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, &error)) {
    // The cookie's value stays out of the log.
    if (auto shell = pending->shell.lock())
      shell->log().error(std::string("could not store a session cookie: ") +
                         (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  loadWhenStored(pending);
}

}  // namespace

void WebShell::adoptSession(const WebSession& session) {
  auto* pending = new PendingSession{weak_from_this(), session.location, 1};
  GUri* origin = g_uri_parse(session.cookieOrigin.c_str(), G_URI_FLAGS_NONE, nullptr);
  WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view_));
  for (const auto& header : session.setCookies) {
    // A cookie the reply's origin may not set is dropped, as the web view would drop it.
    SoupCookie* cookie = origin ? soup_cookie_parse(header.c_str(), origin) : nullptr;
    if (!cookie) continue;
    ++pending->outstanding;
    webkit_cookie_manager_add_cookie(manager, cookie, nullptr, onCookieAdded, pending);
    soup_cookie_free(cookie);
  }
  if (origin) g_uri_unref(origin);
  loadWhenStored(pending);
}

void WebShell::leaveSignInPage() {
  const char* shown = webkit_web_view_get_uri(view_);
  if (auto page = pageToReturnTo(shown ? shown : "", options_.webBaseURL))
    webkit_web_view_load_uri(view_, page->c_str());
}

}  // namespace orvale::app
