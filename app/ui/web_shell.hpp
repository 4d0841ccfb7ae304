#pragma once

#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "orvale/shellcore/bridge_value.hpp"
#include "platform/logger.hpp"
#include "shell/web_navigation.hpp"
#include "shell/web_page.hpp"
#include "shell/web_session.hpp"

namespace orvale::app {

struct WebShellOptions {
  std::string webBaseURL;
  std::string apiBaseURL;
  std::string version;
  // Persistent website data (cookies, local storage) and the web cache.
  std::filesystem::path dataDirectory;
  std::filesystem::path cacheDirectory;
};

// What the web shell reports to the application. Called on the main thread.
struct WebShellHooks {
  // A script message from the web app's own page in the top frame.
  std::function<void(const shellcore::BridgeValue& body)> message;
  std::function<void(const std::string& destination, bool forceLogin)> requestSignIn;
  std::function<void(int status)> handoffFailed;
};

// The main window's body: the web app in a WebKitGTK web view, with the "orvale" message
// handler, the start-up script, the application's user agent and the navigation rules.
class WebShell : public WebPage, public WebSessionTarget, public std::enable_shared_from_this<WebShell> {
 public:
  // The script world of the bridge's handler and of the shell's own questions to the page: no
  // script of a page runs in it.
  static constexpr const char* kBridgeWorld = "orvale-bridge";

  // The script run at the start of every document of the main frame.
  static std::string startupScript(const std::string& version);
  // `text` as a script string literal, quotes included: nothing in it can end the literal.
  static std::string scriptString(std::string_view text);
  // The user agent: WebKit's own followed by " OrvaleMac/<version>".
  static std::string userAgent(const std::string& defaultAgent, const std::string& version);

  WebShell(WebShellOptions options, WebShellHooks hooks,
           base::Logger log = base::Logger("webshell", GLibLogSink::shared()));
  ~WebShell() override;
  WebShell(const WebShell&) = delete;
  WebShell& operator=(const WebShell&) = delete;

  // Starts the first load of the web app.
  void loadWebApp();
  void evaluateScript(std::string_view script) override;
  // Stores the session's cookies in the view's network session, then loads its location.
  void adoptSession(const WebSession& session) override;
  void leaveSignInPage() override;

  Gtk::Widget& widget() { return *widget_; }
  WebKitWebView* view() const { return view_; }
  const WebShellOptions& options() const { return options_; }
  const base::Logger& log() const { return log_; }

 private:
  struct FrameQuestion;

  // The bridge (web_shell_bridge.cpp).
  void installBridge();
  void removeBridge();
  static void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
  void receiveMessage(JSCValue* value);

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  bool decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow);
  void askWhetherMainFrame(WebKitPolicyDecision* decision, NavigationDecision verdict, std::string url);
  static void onFrameCount(GObject* view, GAsyncResult* result, gpointer question);
  bool decideResponse(WebKitResponsePolicyDecision* decision);
  void carryOut(const NavigationDecision& verdict, const std::string& url);
  void presentNativeSignInIfNeeded();

  WebShellOptions options_;
  WebShellHooks hooks_;
  base::Logger log_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* contentManager_ = nullptr;
  Gtk::Widget* widget_ = nullptr;
  PendingMainFrameVerdicts pendingVerdicts_;
};

}  // namespace orvale::app
