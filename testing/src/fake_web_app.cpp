/*
 * Serves a static demo page of the web app and a fake current-user endpoint on a FakeService. The
 * page's buttons post messages to a native WebKit message handler named orvale. Its sign-in button
 * posts kAccessToken, the only token /api/me accepts.
 */
#include "orvale/testing/fake_web_app.hpp"

namespace orvale::testkit {

// The project id is placed between single quotes in the script as given, and kAccessToken is
// spliced into postToken. The posted expiry is one hour after the page's own clock, and
// window.__orvaleRefresh lets a caller outside the page post the token again.
std::string FakeWebApp::mainPage(const std::string& project) {
  return std::string(R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Orvale (local demo)</title>
<style>
  body { font: 15px/1.5 sans-serif; margin: 3em auto; max-width: 40em; color: #2b2118; }
  button { margin: 0.2em; padding: 0.4em 0.8em; }
  code { background: #f3e9d2; padding: 0 0.3em; }
</style></head>
<body>
<h1>Orvale</h1>
<p>This is the local demo of the web app, served on this computer.</p>
<p>Native version: <code id="version">none</code> · sign-in mode: <code id="authmode">none</code></p>
<p>
  <button id="signin" onclick="postToken()">Sign in</button>
  <button id="signout" onclick="post({type: 'signedOut'})">Sign out</button>
  <button id="media" onclick="post({type: 'importMedia', connection_id: project, target_label: 'MS 1 (demo)'})">Import media</button>
  <button id="zotero" onclick="post({type: 'importZotero', connection_id: project})">Import from Zotero</button>
</p>
<p id="status"></p>
<script>
  const project = ')html") +
         project + R"html(';
  function post(message) {
    try { window.webkit.messageHandlers.orvale.postMessage(message); document.getElementById('status').textContent = 'posted ' + message.type; }
    catch (e) { document.getElementById('status').textContent = 'no native bridge'; }
  }
  function postToken() { post({type: 'token', access_token: ')html" +
         kAccessToken + R"html(', expires_at: Date.now() + 3600 * 1000}); }
  window.__orvaleRefresh = postToken;
  document.getElementById('version').textContent = window.orvaleMac ? window.orvaleMac.version : 'none';
  try { document.getElementById('authmode').textContent = window.localStorage.getItem('orvale.authmode') || 'none'; } catch (_) {}
</script>
</body></html>
)html";
}

void FakeWebApp::install(FakeService& service, const std::string& project) {
  // Each page body is copied into its handler, so the main page is built once, with the project
  // given here.
  auto html = [](std::string body) {
    return [body = std::move(body)](const FakeService::Request&) {
      return FakeService::Response{200, body, "text/html; charset=utf-8", {}};
    };
  };
  service.on("GET", "/", html(mainPage(project)));
  service.on("GET", "/signin", html("<!doctype html><title>Sign in</title><p>The web app's own sign-in page.</p>"));
  service.on("GET", "/api/me", [](const FakeService::Request& request) {
    // Accepts only the exact string Bearer plus kAccessToken; a missing or different header gets
    // 401 with a JSON detail.
    if (request.headers.get("Authorization") != std::string("Bearer ") + kAccessToken)
      return FakeService::Response{401, R"({"detail":"Not signed in."})", "application/json", {}};
    return FakeService::Response{
        200,
        std::string(R"({"id":"u-1","email":")") + kEmail + R"(","name":"A. Scholar","connections":[]})",
        "application/json",
        {}};
  });
}

}  // namespace orvale::testkit
