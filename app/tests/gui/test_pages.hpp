#pragma once

// Script pieces for the pages the GUI tests serve.

namespace orvale::app::gui {

// Posts as the web app does: the handler is looked up afresh for every message.
inline constexpr const char* kPostScript = R"js(
function post(message) { window.webkit.messageHandlers.orvale.postMessage(message); }
)js";

// Allocates until the engine has collected an object that only a weak reference holds, then
// calls `then`. The check waits for later tasks: a weak target lives until its task ends. The
// title says so when the engine never collected.
inline constexpr const char* kAfterCollectionScript = R"js(
function afterCollection(then) {
  var probe = new WeakRef({payload: new Array(1000).fill(0)});
  var garbage = [], rounds = 0;
  (function churn() {
    for (var i = 0; i < 100; ++i) garbage.push(new Array(10000).fill(rounds));
    garbage = garbage.slice(-20);
    if (probe.deref() === undefined) return then();
    if (++rounds > 5000) { document.title = 'never collected'; return; }
    setTimeout(churn, 0);
  })();
}
)js";

}  // namespace orvale::app::gui
