/*
 * Holds the application's CSS as one raw string and installs it on the default display through a
 * CSS provider at application priority. installStylesheet keeps a function-local flag, so repeated
 * calls, such as one from each SignInView, add the rules only once. addStyleRules has no such
 * guard and adds a new provider on every call.
 */
#include "ui/stylesheet.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace orvale::app {

namespace {

// The selectors match classes set with add_css_class in the views, such as signin-title and
// reference-step-new. Adding .concealed to the update reminder fades it out through the opacity
// transition.
constexpr const char* kStylesheet = R"css(
.signed-in { color: #26a269; }

.signin-title { font-size: 26pt; font-weight: 600; }
.signin-error { color: #c01c28; }
.signin-primary { padding: 8px 24px; font-size: 13pt; }
.signin-footnote { font-size: 9pt; opacity: 0.55; }

/* A translucent capsule with a soft shadow below it; the fade runs beside the revealer's slide. */
.update-reminder {
  padding: 10px 16px;
  border-radius: 9999px;
  background-color: alpha(@window_bg_color, 0.85);
  box-shadow: 0 2px 8px rgba(0, 0, 0, 0.33);
  opacity: 1;
  transition: opacity 250ms ease-out;
}
.update-reminder.concealed { opacity: 0; }

/* The Zotero import's files needing attention: a light orange panel with a fine orange edge. */
.zotero-issues {
  padding: 14px;
  border-radius: 10px;
  background-color: rgba(255, 149, 0, 0.08);
  border: 1px solid rgba(255, 149, 0, 0.28);
}
.zotero-attention { color: #e66100; }
.zotero-good { color: #26a269; }
.zotero-issue-name { font-weight: 600; }
/* The callout size, a step below the body text. */
.zotero-callout { font-size: 0.92em; }
/* The list inside the panel: the panel's own colour, rows 12 apart and never highlighted. */
.zotero-issue-list { background: none; margin-top: 4px; }
.zotero-issue-list > row { padding: 6px 0; background: none; }
.zotero-issue-list.separators > row:last-child { border-bottom-color: transparent; }

/* A step that a reference would create, in the accent colour. */
.reference-step-new { color: @theme_selected_bg_color; }

/* "Import media": the header's title, the footer's outcome colours and figures that do not jitter. */
.triage-title { font-size: 15pt; font-weight: 600; }
.triage-good { color: #26a269; }
.triage-attention { color: #e66100; }
.triage-failure { color: #c01c28; }
.triage-numeric { font-feature-settings: "tnum"; }
)css";

}  // namespace

void installStylesheet() {
  // A plain static flag, with calls expected on the main thread like all GTK calls.
  static bool installed = false;
  if (installed) return;
  installed = true;
  addStyleRules(kStylesheet);
}

void addStyleRules(const char* css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  // Application priority sets these rules above the theme's rules and below the user's style
  // sheet.
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace orvale::app
