#pragma once

// Drives the real application in-process under a (virtual) display: the test owns the main
// loop and turns it until what it waits for has happened.

#include <glib.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../main_loop.hpp"

namespace orvale::app::gui {

// The one hang guard of the app's tests: under load a web process can take most of a minute to
// start, and a wait for something bound to happen ends when it happens.
using testkit::kHangGuard;

// Turns the main loop until `done` holds; false when `timeout` passed first.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kHangGuard);

// Turns the main loop for a while, for things that must not happen, once what precedes them has
// been waited for.
void settle(std::chrono::milliseconds duration);

// Turns the main loop until the widget's window has laid out and painted a frame that began after
// this call, with the widget mapped and given a size: what is read or shown next is what that
// frame drew, whatever changed before the call. False after a hang.
bool waitForPaint(GtkWidget* widget, std::chrono::milliseconds timeout = kHangGuard);

// Evaluates a script in the page and returns its result as text ("error: …" on failure).
std::string evaluate(WebKitWebView* view, const std::string& script);

// Waits until the view has finished loading a page whose URL starts with `prefix`.
bool waitForPage(WebKitWebView* view, const std::string& prefix);

// Removes a folder a web view kept its data in. WebKit's own processes may still be writing
// their cache into it as the view goes away, so the removal is tried again until it holds; a
// folder that cannot be removed stays, and the test goes on.
void removeFolder(const std::filesystem::path& folder);

// Writes what the widget shows to a PNG file, once its window has painted what changed before.
bool saveScreenshot(GtkWidget* widget, const std::filesystem::path& file);

// The text of every label in the widget's tree, in order, hidden ones left out.
std::vector<std::string> shownLabels(GtkWidget* widget);

// Where tests leave their screenshots: $ORVALE_TEST_ARTEFACTS or the build's test-artefacts/.
std::filesystem::path artefactsDirectory();

}  // namespace orvale::app::gui
