#pragma once

#include <cstdint>
#include <optional>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// A region on a page as the service sends it: a page number and two corners measured from
// the top-left corner of the page, y growing downwards. Either corner may come first.
struct OrvaleRect {
  std::int64_t page = 0;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  bool operator==(const OrvaleRect&) const = default;
  static OrvaleRect decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// A rectangle in bottom-left page space, as document and drawing code measures it: origin
// (x, y) at its lower-left corner, y growing upwards. Width and height may be negative.
struct PageSpaceRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const PageSpaceRect&) const = default;
};

// Conversions between the two spaces and between two heights of one page. Pure; any thread.
// Results never overflow: a coordinate beyond the range of a double is held at its largest
// finite value.
class OrvaleRects {
 public:
  OrvaleRects() = delete;

  // None for an empty rectangle (width or height not above 0, NaN included), and for one
  // that no longer has a positive extent once converted (coordinates too large to tell apart).
  static std::optional<OrvaleRect> fromPageSpace(const PageSpaceRect& rect, std::int64_t page, double pageHeight);
  // The page number plays no part.
  static PageSpaceRect toPageSpace(const OrvaleRect& rect, double pageHeight);
  // Keeps the rectangle's distance from the bottom of the page when its height changes.
  static OrvaleRect rebased(const OrvaleRect& rect, double from, double to);
};

}  // namespace orvale::api
