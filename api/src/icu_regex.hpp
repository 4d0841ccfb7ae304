#pragma once

// Regular expressions with ICU's syntax and meaning (\s, \d and case folding as Unicode defines
// them), compiled once and shared between threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::api::detail {

class IcuRegex {
 public:
  enum class Case { sensitive, insensitive };
  // Throws std::logic_error when the pattern does not compile.
  IcuRegex(std::string_view pattern, Case matching);
  ~IcuRegex();
  IcuRegex(const IcuRegex&) = delete;
  IcuRegex& operator=(const IcuRegex&) = delete;

  // Whether the pattern is found in the text (anchors decide whether it must cover all of it).
  bool found(std::string_view text) const;
  // The capture groups of the first match, each none when it took no part; none when there is
  // no match. Group 0 is the whole match.
  std::optional<std::vector<std::optional<std::string>>> groups(std::string_view text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace orvale::api::detail
