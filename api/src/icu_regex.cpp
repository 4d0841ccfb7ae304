/*
 * Wraps an ICU regular expression compiled once from a UTF-8 pattern. Each search converts its
 * UTF-8 text to ICU's string and builds a fresh matcher, so the const searches share only the
 * compiled pattern.
 */
#include "icu_regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace orvale::api::detail {

struct IcuRegex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

IcuRegex::IcuRegex(std::string_view pattern, Case matching) : compiled_(std::make_unique<Compiled>()) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  const uint32_t flags = matching == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
  compiled_->pattern.reset(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), flags,
      where, status));
  // A pattern that fails to compile is thrown as a logic error carrying ICU's error name, not
  // reported as a miss.
  if (U_FAILURE(status) || !compiled_->pattern)
    throw std::logic_error(std::string("regular expression does not compile: ") + u_errorName(status));
}

// Defined here, where Compiled is complete, so the unique_ptr can destroy it.
IcuRegex::~IcuRegex() = default;

namespace {

// Ill-formed UTF-8 becomes U+FFFD, so any bytes can be searched.
icu::UnicodeString icuText(std::string_view text) {
  // StringPiece takes a 32-bit length, so longer text cannot be converted.
  if (text.size() > static_cast<std::size_t>(INT32_MAX))
    throw std::length_error("text too long for a regular expression");
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

bool IcuRegex::found(std::string_view text) const {
  const icu::UnicodeString input = icuText(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
  if (U_FAILURE(status)) return false;
  const bool hit = matcher->find(status);
  return U_SUCCESS(status) && hit;
}

std::optional<std::vector<std::optional<std::string>>> IcuRegex::groups(std::string_view text) const {
  const icu::UnicodeString input = icuText(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  std::vector<std::optional<std::string>> out;
  for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
    // A group that took no part in the match has start -1 and yields nullopt, and the status is
    // reset so later groups are still read. For (a)|(b) on "b" the result is "b", nullopt, "b".
    if (matcher->start(group, status) < 0 || U_FAILURE(status)) {
      out.push_back(std::nullopt);
      status = U_ZERO_ERROR;
      continue;
    }
    std::string utf8;
    matcher->group(group, status).toUTF8String(utf8);
    out.push_back(std::move(utf8));
  }
  return out;
}

}  // namespace orvale::api::detail
