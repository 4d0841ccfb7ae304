#include "orvale/api/rects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

// Sums and differences of huge coordinates hold at the largest finite value instead of
// becoming infinite (and infinity minus infinity NaN) further on.
double clamped(double v) {
  constexpr double max = std::numeric_limits<double>::max();
  return std::isnan(v) ? v : std::clamp(v, -max, max);
}

}  // namespace

OrvaleRect OrvaleRect::decode(const JSONObjectReader& r) {
  return OrvaleRect{r.required<std::int64_t>("page"), r.required<double>("x0"), r.required<double>("y0"),
                    r.required<double>("x1"), r.required<double>("y1")};
}

void OrvaleRect::encode(JSONObjectWriter& w) const {
  w.write("page", page);
  w.write("x0", x0);
  w.write("y0", y0);
  w.write("x1", x1);
  w.write("y1", y1);
}

std::optional<OrvaleRect> OrvaleRects::fromPageSpace(const PageSpaceRect& rect, std::int64_t page, double pageHeight) {
  if (!(rect.width > 0 || rect.width < 0) || !(rect.height > 0 || rect.height < 0)) return std::nullopt;
  const double ax = clamped(rect.x), bx = clamped(rect.x + rect.width);
  const double ay = clamped(rect.y), by = clamped(rect.y + rect.height);
  const double height = clamped(pageHeight);
  OrvaleRect out{page, std::min(ax, bx), clamped(height - std::max(ay, by)), std::max(ax, bx),
                 clamped(height - std::min(ay, by))};
  // Also refuses what clamping or rounding flattened, so the result always has x0 < x1, y0 < y1.
  if (!(out.x0 < out.x1) || !(out.y0 < out.y1)) return std::nullopt;
  return out;
}

PageSpaceRect OrvaleRects::toPageSpace(const OrvaleRect& rect, double pageHeight) {
  const double left = std::min(rect.x0, rect.x1), right = std::max(rect.x0, rect.x1);
  const double top = std::min(rect.y0, rect.y1), bottom = std::max(rect.y0, rect.y1);
  return PageSpaceRect{left, clamped(clamped(pageHeight) - bottom), clamped(right - left), clamped(bottom - top)};
}

OrvaleRect OrvaleRects::rebased(const OrvaleRect& rect, double from, double to) {
  const double delta = clamped(clamped(to) - clamped(from));
  if (delta == 0) return rect;
  OrvaleRect out = rect;
  out.y0 = clamped(rect.y0 + delta);
  out.y1 = clamped(rect.y1 + delta);
  return out;
}

}  // namespace orvale::api
