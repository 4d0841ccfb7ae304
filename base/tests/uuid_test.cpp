/*
 * Checks UUID parsing and printing, rejection of malformed text, version 4 random values, byte
 * round trips, hashing and ordering.
 */
#include "orvale/base/uuid.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace orvale::base {
namespace {

TEST(UUIDValue, ParsesAndPrintsTheCanonicalForm) {
  const auto parsed = UUID::parse("0f3c9a2e-5b7d-4e1f-8a6b-c4d2e0f1a9b3");
  ASSERT_TRUE(parsed.has_value());
  // The lowercase input prints in uppercase, so the round trip on the next line compares values,
  // not text.
  EXPECT_EQ(parsed->uuidString(), "0F3C9A2E-5B7D-4E1F-8A6B-C4D2E0F1A9B3");
  EXPECT_EQ(UUID::parse(parsed->uuidString()), parsed);
  // These are rejected: empty text, no hyphens, a non-hex last character, one character short, and
  // an underscore in place of a hyphen.
  for (const char* bad : {"", "0f3c9a2e5b7d4e1f8a6bc4d2e0f1a9b3", "0f3c9a2e-5b7d-4e1f-8a6b-c4d2e0f1a9bz",
                          "0f3c9a2e-5b7d-4e1f-8a6b-c4d2e0f1a9b", "0f3c9a2e-5b7d-4e1f-8a6b_c4d2e0f1a9b3"}) {
    EXPECT_EQ(UUID::parse(bad), std::nullopt) << bad;
  }
  const auto fresh = UUID::random();
  EXPECT_NE(fresh, UUID::random());
  // Index 14 is the version digit and index 19 the variant digit, whose values 8 to B carry the
  // bits 10.
  EXPECT_EQ(fresh.uuidString()[14], '4');
  EXPECT_NE(std::string("89AB").find(fresh.uuidString()[19]), std::string::npos);
}

TEST(UUIDValue, RoundTripsEveryByteThroughItsText) {
  UUID::Bytes bytes{};
  for (int shift = 0; shift < 256; shift += 16) {
    // shift + i * 17 wraps modulo 256, so over the 16 shifts every byte value appears once. For
    // example, i = 1 gives 17 at shift 0 and 257, wrapped to 1, at shift 240.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(shift + i * 17);
    const UUID uuid(bytes);
    const std::string text = uuid.uuidString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(UUID::parse(text), uuid) << text;
    EXPECT_EQ(UUID::parse(text)->bytes(), bytes);
  }
  // A default UUID holds all zero bytes.
  EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
  const UUID random = UUID::random();
  EXPECT_EQ(UUID::parse(random.uuidString()), random);
}

TEST(UUIDValue, EqualValuesHashAlikeAndOrderByBytes) {
  const auto a = *UUID::parse("00000000-0000-0000-0000-000000000001");
  const auto b = *UUID::parse("00000000-0000-0000-0000-000000000002");
  // The two values differ only in the last byte, 01 against 02.
  EXPECT_LT(a, b);
  EXPECT_EQ(std::hash<UUID>{}(a), std::hash<UUID>{}(*UUID::parse("00000000-0000-0000-0000-000000000001")));
  std::unordered_set<UUID> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(UUID::random());
  // All 1000 random values come out distinct, so the set keeps each one.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace orvale::base
