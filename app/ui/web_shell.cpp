/*
 * Hosts the web app in a WebKitGTK view and decides, per navigation and response, whether the page
 * goes on, a native sign-in is requested, or the link opens in the system browser. The user
 * content manager is set up before the view, which takes it at creation. Four view signals are
 * connected with the shell as data and cut in the destructor. Main-frame navigations that are not
 * allowed wait on an asynchronous frame count; verdicts not settled then wait in pendingVerdicts_
 * for the matching response.
 */
#include "ui/web_shell.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "orvale/api/url.hpp"
#include "shell/web_navigation.hpp"
#include "ui/system_browser.hpp"

namespace orvale::app {

namespace {

// Injected into the top frame only, before the page's own scripts run; the manager keeps its own
// reference, so the one from webkit_user_script_new is dropped here.
void addUserScript(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Carries the pending request through the asynchronous dialog; allocated in onRunFileChooser and
// deleted at the end of the response handler.
struct FileChooserContext {
  WebShell* shell;
  WebKitFileChooserRequest* request;
  base::Logger log;
};

void onFileChooserResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* context = static_cast<FileChooserContext*>(data);
  GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
  guint count = files ? g_list_model_get_n_items(files) : 0;
  // The log speaks in the usual panel codes, 1 for chosen and 0 for cancelled, not in GTK's
  // response ids (-3, -6), so lines read alike on every platform.
  const bool chosen = response == GTK_RESPONSE_ACCEPT;
  context->log.info(std::string("file picker closed (") + (chosen ? "1" : "0") + ") with " + std::to_string(count) +
                    " file(s)");
  if (chosen && count > 0) {
    std::vector<std::string> paths;
    for (guint i = 0; i < count; ++i) {
      GFile* file = G_FILE(g_list_model_get_item(files, i));
      // A file with no local path is left out of the list.
      if (char* path = g_file_get_path(file)) {
        paths.emplace_back(path);
        g_free(path);
      }
      g_object_unref(file);
    }
    // Pointers into `paths`, which must outlive the call; WebKit expects the array to end in null.
    std::vector<const char*> list;
    for (const auto& p : paths) list.push_back(p.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(context->request, list.data());
  } else {
    webkit_file_chooser_request_cancel(context->request);
  }
  // Releases the file list, the request reference taken when the dialog opened, and the dialog
  // itself, then the context.
  if (files) g_object_unref(files);
  g_object_unref(context->request);
  g_object_unref(dialog);
  delete context;
}

}  // namespace

std::string WebShell::scriptString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Runs at document start in each top-level page: it exposes the version to the page and stores the
// native auth mode. The storage call is wrapped in try because localStorage access may throw.
std::string WebShell::startupScript(const std::string& version) {
  return "window.orvaleMac = { version: " + scriptString(version) + " };\n" +
         "try { window.localStorage.setItem(\"orvale.authmode\", \"native\"); } catch (_) {}";
}

std::string WebShell::userAgent(const std::string& defaultAgent, const std::string& version) {
  return defaultAgent + " OrvaleMac/" + version;
}

WebShell::WebShell(WebShellOptions options, WebShellHooks hooks, base::Logger log)
    : options_(std::move(options)), hooks_(std::move(hooks)), log_(std::move(log)) {
  // The session uses the configured data and cache directories; the view takes its own reference,
  // so the local one is released once the view exists.
  WebKitNetworkSession* session =
      webkit_network_session_new(options_.dataDirectory.c_str(), options_.cacheDirectory.c_str());

  contentManager_ = webkit_user_content_manager_new();
  installBridge();
  addUserScript(contentManager_, startupScript(options_.version));

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager", contentManager_, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(session);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  const char* agent = webkit_settings_get_user_agent(settings);
  webkit_settings_set_user_agent(settings, userAgent(agent ? agent : "", options_.version).c_str());

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);

  gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
  widget_ = Glib::wrap(GTK_WIDGET(view_));
}

WebShell::~WebShell() {
  // Handlers carry `this` as data, so they are cut first; a signal during teardown then cannot
  // reach a half-destroyed shell.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(contentManager_, this);
  removeBridge();
  g_object_unref(contentManager_);
  g_object_unref(view_);
}

void WebShell::loadWebApp() { webkit_web_view_load_uri(view_, options_.webBaseURL.c_str()); }

void WebShell::evaluateScript(std::string_view script) {
  // The explicit length lets a string_view that is not null-terminated run; no result is awaited.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean WebShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  auto* self = static_cast<WebShell*>(data);
  // Exceptions are caught so none crosses the C callback; FALSE, also for other decision types,
  // leaves the decision to WebKit's default.
  try {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return self->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        return self->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: return self->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
  } catch (const std::exception& error) {
    self->log_.error(std::string("a navigation could not be decided: ") + error.what());
  }
  return FALSE;
}

bool WebShell::decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  // What the navigation needs if it is the main frame's; a request for a new window is one for
  // a main frame of its own.
  NavigationRequest request{
      .url = uri,
      .mainFrame = true,
      .userStarted = webkit_navigation_action_is_user_gesture(action) &&
                     webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
  };
  // For example, openInBrowser on a new-window request is ignored and opened in the browser at
  // once; the same verdict on a navigation waits for the frame count first.
  auto verdict = decideNavigationAction(request, options_.webBaseURL, options_.apiBaseURL);
  if (verdict.choice != NavigationChoice::allow) {
    if (newWindow) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      carryOut(verdict, uri);
    } else {
      askWhetherMainFrame(WEBKIT_POLICY_DECISION(decision), std::move(verdict), uri);
    }
    return TRUE;
  }
  // The page's requests for new windows are not served.
  if (newWindow)
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  else
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

// A navigation action does not say which frame navigates (verified with WebKitGTK 2.50: the
// frame name is a link's target, none for frames and main frame alike). A top-level page
// without frames has only the main frame, so the shell asks the page, in its own script world,
// how many frames it has; the decision waits for the answer. With frames, the navigation goes
// ahead and the response, which does tell, decides (see decideResponse).
struct WebShell::FrameQuestion {
  std::weak_ptr<WebShell> shell;
  WebKitPolicyDecision* decision;
  NavigationDecision verdict;
  std::string url;
};

void WebShell::askWhetherMainFrame(WebKitPolicyDecision* decision, NavigationDecision verdict, std::string url) {
  // The decision is referenced so it outlives this call. weak_from_this lets the answer find the
  // shell only if it still exists, and is empty unless the shell is owned by a shared_ptr.
  auto* question = new FrameQuestion{weak_from_this(), WEBKIT_POLICY_DECISION(g_object_ref(decision)),
                                     std::move(verdict), std::move(url)};
  // window.length is the page's number of child frames, read in the bridge's script world.
  webkit_web_view_evaluate_javascript(view_, "window.length", -1, kBridgeWorld, nullptr, nullptr, onFrameCount,
                                      question);
}

void WebShell::onFrameCount(GObject* view, GAsyncResult* result, gpointer data) {
  // Owning the question here frees it on every path, including the exception path.
  std::unique_ptr<FrameQuestion> question(static_cast<FrameQuestion*>(data));
  GError* error = nullptr;
  JSCValue* frames = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Only a number equal to 0 counts as a page without frames; an error or any other answer takes
  // the frames path.
  bool onlyMainFrame = frames && jsc_value_is_number(frames) && jsc_value_to_double(frames) == 0;
  if (frames) g_object_unref(frames);
  g_clear_error(&error);
  auto shell = question->shell.lock();
  try {
    if (!shell) {
      webkit_policy_decision_ignore(question->decision);
    } else if (onlyMainFrame) {
      webkit_policy_decision_ignore(question->decision);
      shell->carryOut(question->verdict, question->url);
    } else {
      // The navigation goes ahead; decideResponse takes this verdict back for the main-frame
      // response of the same URL.
      shell->pendingVerdicts_.remember(question->url, question->verdict);
      webkit_policy_decision_use(question->decision);
    }
  } catch (const std::exception& error) {
    if (shell) shell->log_.error(std::string("a navigation could not be decided: ") + error.what());
  }
  g_object_unref(question->decision);
}

bool WebShell::decideResponse(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    const char* requested = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    // A verdict remembered for this URL wins over the response: the load is stopped and the
    // verdict carried out.
    if (auto verdict = pendingVerdicts_.takeForMainFrame(requested ? requested : "")) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      carryOut(*verdict, requested);
      return TRUE;
    }
  }
  const char* uri = webkit_uri_response_get_uri(response);
  if (!uri) return FALSE;
  // Any other response is checked against the API base. A status here means a handoff failed, so
  // the response is ignored and the hook is told.
  auto status =
      failedHandoffStatus(uri, static_cast<int>(webkit_uri_response_get_status_code(response)), options_.apiBaseURL);
  if (!status) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (hooks_.handoffFailed) hooks_.handoffFailed(*status);
  return TRUE;
}

void WebShell::carryOut(const NavigationDecision& verdict, const std::string& url) {
  switch (verdict.choice) {
    case NavigationChoice::signIn:
      if (hooks_.requestSignIn) hooks_.requestSignIn(verdict.destination, false);
      break;
    // The URL opens in the system browser; `allow` needs nothing further.
    case NavigationChoice::openInBrowser: SystemBrowserLauncher(log_).open(url, {}); break;
    case NavigationChoice::allow: break;
  }
}

void WebShell::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebShell*>(data);
  // Only commit and finish are checked; both read the view's current URI, so a page can ask for
  // sign-in at either.
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  try {
    self->presentNativeSignInIfNeeded();
  } catch (const std::exception& error) {
    self->log_.error(std::string("the loaded page could not be checked: ") + error.what());
  }
}

void WebShell::presentNativeSignInIfNeeded() {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri) return;
  if (auto destination = signInDestinationOfLoadedPage(uri, options_.webBaseURL))
    if (hooks_.requestSignIn) hooks_.requestSignIn(*destination, false);
}

gboolean WebShell::onRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  auto* self = static_cast<WebShell*>(data);
  self->log_.info("file picker requested by the page");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view)); root && GTK_IS_WINDOW(root))
    gtk_window_present(GTK_WINDOW(root));
  // The request is referenced because it is answered later, from onFileChooserResponse.
  auto* context = new FileChooserContext{self, WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), self->log_};
  g_signal_connect(chooser, "response", G_CALLBACK(onFileChooserResponse), context);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return TRUE;
}

void WebShell::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebShell*>(data);
  // The reason is logged as its numeric value, then the same view reloads its current page.
  self->log_.error("the web content process ended (" + std::to_string(static_cast<int>(reason)) + "); reloading");
  webkit_web_view_reload(view);
}

}  // namespace orvale::app
