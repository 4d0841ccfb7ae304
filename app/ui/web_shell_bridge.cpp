// The page bridge: how the web app's top-level page reaches the "orvale" handler, and nothing
// else does.
//
// WebKit offers a handler of the page's own script world to every frame and does not say which
// frame posted. So the handler lives in a script world of ours, which no page can run code in,
// and two scripts run at the start of each top-level document of the web app's exact origin:
// one in the page's world gives the page `window.webkit.messageHandlers.orvale.postMessage` as
// it always had it, and turns each call into an event on the top window; one in our world holds
// the handler and posts the event's message to it. Only scripts that may touch the top window
// (those of the web app's own origin) can raise that event; frames of other origins cannot, and
// the engine copies the message from the page's world into ours. Nothing in either script is a
// secret, and what our world holds is out of the page's and the collector's reach.

#include "orvale/api/url.hpp"
#include "shell/web_navigation.hpp"
#include "ui/jsc_conversion.hpp"
#include "ui/web_shell.hpp"

namespace orvale::app {

namespace {

constexpr const char* kHandlerName = "orvale";
constexpr const char* kMessageEvent = "orvale-bridge-message";

// Runs in the page's world: the handler the page calls. The builtins it uses are taken before
// any script of the page runs, so a page that replaces them breaks only its own messages.
std::string pageHandlerScript(const std::string& webBaseURL) {
  return "(function () {\n"
         "  \"use strict\";\n"
         "  if (window.location.origin !== new URL(" +
         WebShell::scriptString(webBaseURL) +
         ").origin) return;\n"
         "  var dispatch = EventTarget.prototype.dispatchEvent, apply = Reflect.apply, Message = CustomEvent;\n"
         "  var target = window, type = " +
         WebShell::scriptString(kMessageEvent) +
         ";\n"
         "  var handler = Object.freeze({ postMessage: function postMessage(message) {\n"
         "    apply(dispatch, target, [new Message(type, { detail: message })]);\n"
         "  } });\n"
         "  Object.defineProperty(window, \"webkit\", { value: Object.freeze({\n"
         "    messageHandlers: Object.freeze({ " +
         kHandlerName +
         ": handler }) }) });\n"
         "})();";
}

// Runs in our world: takes the events of the top window and posts their messages. The handler
// is held here from the start, so no collection can take it away.
std::string relayScript(const std::string& webBaseURL) {
  return "(function () {\n"
         "  \"use strict\";\n"
         "  if (window.location.origin !== new URL(" +
         WebShell::scriptString(webBaseURL) +
         ").origin) return;\n"
         "  var handler = window.webkit.messageHandlers." +
         std::string(kHandlerName) +
         ";\n"
         "  var post = handler.postMessage.bind(handler);\n"
         "  window.addEventListener(" +
         WebShell::scriptString(kMessageEvent) +
         ", function (event) { post(event.detail); }, true);\n"
         "})();";
}

// WebKit's URL patterns name no port (one with a port matches nothing), so the scripts are given
// to the web app's scheme and host and check the whole origin themselves.
std::string webAppPages(const std::string& webBaseURL) {
  auto origin = api::parseURL(webBaseURL);
  return origin ? origin->scheme + "://" + origin->host + "/*" : webBaseURL;
}

void addTopFrameScript(WebKitUserContentManager* manager, const std::string& source, const char* world,
                       const std::string& pages) {
  const char* allowList[] = {pages.c_str(), nullptr};
  const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, allowList, nullptr)
            : webkit_user_script_new(source.c_str(), frames, time, allowList, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void WebShell::installBridge() {
  // Connected before the handler exists, so no message can arrive unheard.
  g_signal_connect(contentManager_, "script-message-received::orvale", G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(contentManager_, kHandlerName, kBridgeWorld);
  std::string pages = webAppPages(options_.webBaseURL);
  addTopFrameScript(contentManager_, relayScript(options_.webBaseURL), kBridgeWorld, pages);
  addTopFrameScript(contentManager_, pageHandlerScript(options_.webBaseURL), nullptr, pages);
}

void WebShell::removeBridge() {
  webkit_user_content_manager_unregister_script_message_handler(contentManager_, kHandlerName, kBridgeWorld);
}

void WebShell::onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* self = static_cast<WebShell*>(data);
  // Nothing may unwind into WebKit.
  try {
    self->receiveMessage(value);
  } catch (const std::exception& error) {
    self->log_.error(std::string("a page message could not be handled: ") + error.what());
  } catch (...) {
    self->log_.error("a page message could not be handled");
  }
}

void WebShell::receiveMessage(JSCValue* value) {
  // Only the web app's own page may speak; a message arriving while the view shows another
  // origin is dropped like an unparsable one.
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !api::isSameOrigin(uri, options_.webBaseURL)) return;
  auto body = bridgeValueFromJSC(value);
  if (const auto* refusal = std::get_if<PageValueRefusal>(&body)) {
    log_.notice("a page message was dropped: " + refusal->reason);
    return;
  }
  if (hooks_.message) hooks_.message(std::get<shellcore::BridgeValue>(body));
}

}  // namespace orvale::app
