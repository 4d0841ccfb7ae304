#pragma once

namespace orvale::app {

// The style rules of the triage grid, its cells and the repository list, added once for the
// default display.
void installTriageGridStylesheet();

}  // namespace orvale::app
