#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::base {

// A 128-bit universally unique identifier, compared and hashed by its bytes.
class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero).
  constexpr UUID() = default;
  constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  // A random (version 4) UUID.
  static UUID random();
  // The canonical 8-4-4-4-12 hexadecimal form, either case; none for anything else.
  static std::optional<UUID> parse(std::string_view text);

  const Bytes& bytes() const { return bytes_; }
  // Canonical form in upper case.
  std::string uuidString() const;

  bool operator==(const UUID&) const = default;
  auto operator<=>(const UUID&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace orvale::base

template <>
struct std::hash<orvale::base::UUID> {
  std::size_t operator()(const orvale::base::UUID& uuid) const noexcept;
};
