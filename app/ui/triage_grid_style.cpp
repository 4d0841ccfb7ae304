/*
 * Holds the triage grid's style rules as one raw CSS string and hands them to addStyleRules the
 * first time installTriageGridStylesheet is called; every later call returns at once.
 */
#include "ui/triage_grid_style.hpp"

#include "ui/stylesheet.hpp"

namespace orvale::app {

namespace {

// The ring keeps its 3 px border while transparent, so toggling the selected class only recolours
// it and never changes the cell's size. The 9999px radii round the check and video badges into
// circles or pills, whatever their content.
constexpr const char* kTriageGridStylesheet = R"css(
/* The grid's rows are layout only: no list chrome, no hover or focus fill. */
listview.triage-grid, listview.triage-grid > row { background: none; padding: 0; outline: none; box-shadow: none; }
listview.triage-grid > row:hover, listview.triage-grid > row:selected { background: none; }

.triage-session-header { background-color: @theme_bg_color; }
.triage-headline { font-weight: bold; }
.triage-subheadline { font-size: 0.92em; }
.triage-caption { font-size: 0.83em; }
.triage-numeric { font-feature-settings: "tnum"; }
.triage-secondary { opacity: 0.6; }
.triage-warning { color: #e66100; }
.triage-link-button { padding: 0 4px; min-height: 0; color: @theme_selected_bg_color; }
.triage-small-button { padding: 1px 8px; min-height: 0; font-size: 0.83em; }
.triage-empty-title { font-weight: bold; font-size: 1.1em; }

/* A cell: the picture, or a faint placeholder, inside 6 px rounded corners. */
.asset-cell { border-radius: 6px; }
.asset-cell-thumbnail.placeholder { background-color: alpha(currentColor, 0.07); }
.asset-cell-ring { border-radius: 6px; border: 3px solid transparent; }
.asset-cell-ring.selected { border-color: @theme_selected_bg_color; }
.asset-cell-check {
  color: white;
  background-color: @theme_selected_bg_color;
  border-radius: 9999px;
  padding: 1px;
}
.asset-cell-video {
  color: white;
  background-color: rgba(0, 0, 0, 0.55);
  border-radius: 9999px;
  padding: 3px 6px;
  font-size: 0.75em;
  font-feature-settings: "tnum";
}

.triage-repositories { background-color: alpha(currentColor, 0.035); }
)css";

}  // namespace

void installTriageGridStylesheet() {
  // A function-local flag makes the rules go in at most once per process, so each widget that
  // calls this as it is built does not stack duplicate rules.
  static bool installed = false;
  if (installed) return;
  installed = true;
  addStyleRules(kTriageGridStylesheet);
}

}  // namespace orvale::app
