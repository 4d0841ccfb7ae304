#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvale/photos/library_asset.hpp"

namespace orvale::app {

// Where dates are written for: an ICU locale ("de_DE") and time zone ("Europe/Berlin"); empty
// means the user's.
struct DateTextContext {
  std::string locale;
  std::string timeZone;
};

// A session's time span: the start's medium date and short time; then, when there is a later
// end, " – " and the end's short time, with its medium date when it falls on another day.
std::string sessionSpan(photos::Date start, std::optional<photos::Date> end, const DateTextContext& context = {});

// "Session 3 — 14 photographs"; "Session 1 — 1 photograph" for a single one.
std::string sessionLabel(std::int64_t clusterIndex, std::int64_t photographs);

// A located repository's line in the repository list: "48.13720, 11.57540 · 12 matched", with full
// stops whatever the user's locale.
std::string repositoryLocationText(double latitude, double longitude, std::int64_t matched);

}  // namespace orvale::app
