/*
 * Tests the conversion between page-space rectangles (origin at the bottom left, x, y, width,
 * height) and OrvaleRect, which holds a page number and two corners with y counted down from the
 * top of the page. fromPageSpace flips y against the page height, orders the corners, holds huge
 * values at the largest double, and gives nullopt when the result is empty or not finite.
 * toPageSpace reverses it, and rebased moves a rectangle to a new page height while keeping its
 * distance from the bottom. The coding test fixes the JSON key order and strict field types.
 */
#include "orvale/api/rects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(OrvaleRects, FromPageSpace) {
  struct Case {
    const char* name;
    PageSpaceRect rect;
    double pageHeight;
    std::optional<OrvaleRect> expected;
  };
  // Worked example for "letter page": y0 = 792 − (700 + 20) = 72, y1 = 792 − 700 = 92, and x runs
  // from 10 to 110. "above the page top" gives y0 = 792 − 810 = −18 and is kept even though it
  // lies off the page. "flattened by rounding" fails because 1e10 − 1e-10 rounds back to 1e10,
  // leaving zero height.
  const std::vector<Case> cases = {
      {"letter page", {10, 700, 100, 20}, 792, OrvaleRect{3, 10, 72, 110, 92}},
      {"negative size standardised", {110, 720, -100, -20}, 792, OrvaleRect{3, 10, 72, 110, 92}},
      {"zero width", {10, 700, 0, 20}, 792, std::nullopt},
      {"zero height", {10, 700, 100, 0}, 792, std::nullopt},
      {"NaN width", {10, 700, kNaN, 20}, 792, std::nullopt},
      {"NaN height", {10, 700, 100, kNaN}, 792, std::nullopt},
      {"NaN page height", {10, 700, 100, 20}, kNaN, std::nullopt},
      {"above the page top", {0, 800, 5, 10}, 792, OrvaleRect{3, 0, -18, 5, -8}},
      // Huge coordinates hold at the largest double instead of overflowing to infinity.
      {"overflowing x", {-kMax, 0, kMax, 1}, 10, OrvaleRect{3, -kMax, 9, 0, 10}},
      {"right edge past the largest double", {kMax, 0, kMax, 1}, 10, std::nullopt},
      {"infinite page height", {0, 0, 1, 1}, kInf, std::nullopt},  // both edges collapse
      {"flattened by rounding", {0, 0, 1, 1e-10}, 1e10, std::nullopt},
  };
  // Any rectangle that is returned must have strictly ordered corners on both axes.
  for (const Case& c : cases) {
    auto result = OrvaleRects::fromPageSpace(c.rect, 3, c.pageHeight);
    EXPECT_EQ(result, c.expected) << c.name;
    if (result) {
      EXPECT_LT(result->x0, result->x1) << c.name;
      EXPECT_LT(result->y0, result->y1) << c.name;
    }
  }
}

TEST(OrvaleRects, ToPageSpaceAcceptsEitherCornerFirst) {
  const PageSpaceRect expected{10, 700, 100, 20};
  // All three corner orders give the same page rectangle, so toPageSpace takes the lower and upper
  // value of each axis.
  EXPECT_EQ(OrvaleRects::toPageSpace(OrvaleRect{1, 10, 72, 110, 92}, 792), expected);
  EXPECT_EQ(OrvaleRects::toPageSpace(OrvaleRect{1, 110, 92, 10, 72}, 792), expected);
  EXPECT_EQ(OrvaleRects::toPageSpace(OrvaleRect{1, 110, 72, 10, 92}, 792), expected);
  // Sizes beyond a double's range are held finite.
  const PageSpaceRect wide = OrvaleRects::toPageSpace(OrvaleRect{1, -kMax, -kMax, kMax, kMax}, kMax);
  // Here y is the page height minus the larger y, kMax − kMax = 0. The width and height, 2·kMax,
  // are held at kMax.
  EXPECT_EQ(wide, (PageSpaceRect{-kMax, 0, kMax, kMax}));
}

TEST(OrvaleRects, RoundTripsThroughBottomLeftSpace) {
  // Includes fractional edges and a rectangle above the page top. The round trip must return an
  // exactly equal rectangle at each height.
  const std::vector<OrvaleRect> rects = {{0, 10, 72, 110, 92}, {7, 0.5, 0.25, 300.75, 791.5}, {2, 36, -10, 72, 0}};
  for (const OrvaleRect& r : rects)
    for (double height : {792.0, 842.0, 1.0e4}) {
      EXPECT_EQ(OrvaleRects::fromPageSpace(OrvaleRects::toPageSpace(r, height), r.page, height), r) << height;
    }
}

TEST(OrvaleRects, RebasedKeepsDistanceFromTheBottom) {
  const OrvaleRect r{4, 10, 72, 110, 92};
  // Worked example: going from 792 to 842 adds 50 to both y values (72 → 122, 92 → 142). The
  // reverse move subtracts 50.
  EXPECT_EQ(OrvaleRects::rebased(r, 792, 842), (OrvaleRect{4, 10, 122, 110, 142}));
  EXPECT_EQ(OrvaleRects::rebased(r, 842, 792), (OrvaleRect{4, 10, 22, 110, 42}));
  EXPECT_EQ(OrvaleRects::rebased(r, 792, 792), r);
  // Same as converting out with the old height and back in with the new one.
  for (auto [from, to] : {std::pair{792.0, 842.0}, {842.0, 612.0}, {1000.0, 1000.5}}) {
    auto viaBottomLeft = OrvaleRects::fromPageSpace(OrvaleRects::toPageSpace(r, from), r.page, to);
    EXPECT_EQ(OrvaleRects::rebased(r, from, to), viaBottomLeft) << from << " -> " << to;
  }
  // Heights far apart never give an infinite or NaN coordinate.
  const OrvaleRect up = OrvaleRects::rebased(r, -kMax, kMax);
  EXPECT_EQ(up.y0, kMax);
  EXPECT_EQ(up.y1, kMax);
  // An infinite old and new height would give inf − inf = NaN, yet the rectangle comes back
  // unchanged.
  const OrvaleRect fromInfinity = OrvaleRects::rebased(r, kInf, kInf);
  EXPECT_EQ(fromInfinity, r);
}

TEST(OrvaleRect, Coding) {
  // Decoding ignores key order and unknown keys. Encoding writes page first and every coordinate
  // with a decimal point.
  EXPECT_EQ(decodeJSON<OrvaleRect>(R"({"y1":92,"x1":110.5,"page":2,"x0":10,"y0":72,"extra":true})"),
            (OrvaleRect{2, 10, 72, 110.5, 92}));
  EXPECT_EQ(encodeJSON(OrvaleRect{2, 10, 72, 110.5, 92}), R"({"page":2,"x0":10.0,"y0":72.0,"x1":110.5,"y1":92.0})");
  // Each of these is refused: a missing page, a null coordinate, a coordinate sent as a string,
  // and a non-integral page.
  for (const char* bad : {R"({"x0":1,"y0":2,"x1":3,"y1":4})", R"({"page":1,"x0":null,"y0":2,"x1":3,"y1":4})",
                          R"({"page":1,"x0":"1","y0":2,"x1":3,"y1":4})", R"({"page":1.5,"x0":1,"y0":2,"x1":3,"y1":4})"})
    EXPECT_THROW(decodeJSON<OrvaleRect>(bad), DecodingError) << bad;
}

}  // namespace
}  // namespace orvale::api
