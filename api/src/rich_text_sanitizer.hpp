#pragma once

// The inner parts of the rich-text sanitiser, open to its tests: the allow-lists, the delegate
// that writes the allowed elements while the XML parser walks a document, and the pattern-based
// fallback for text the parser rejects.

#include <string>
#include <string_view>
#include <vector>

#include "markup_parser.hpp"

namespace orvale::api::detail {

// Upper-case tag names.
using TagNames = std::vector<std::string_view>;
const TagNames& fieldTags();
const TagNames& noteTags();

// Sanitises with the allow-list; the common body of sanitizeField and sanitizeNote.
std::string sanitize(std::string_view text, const TagNames& allowed);

// The fallback's tag removal: script and style blocks with their content, then every tag whose
// name is not an allowed one.
std::string stripDisallowedTags(std::string_view text, const TagNames& allowed);

// The whole fallback: stripDisallowedTags, then every kept tag rewritten without attributes and
// the text between tags decoded and escaped.
std::string fallbackSanitize(std::string_view text, const TagNames& allowed);

// Only the font-variant, font-style and font-weight declarations, joined with "; ".
std::string filterStyle(std::string_view style);

// The allowed names lower-cased, sorted and joined with "|".
std::string allowedPattern(const TagNames& allowed);

class SanitizerDelegate final : public MarkupHandler {
 public:
  explicit SanitizerDelegate(const TagNames& allowed) : allowed_(allowed) {}

  void elementStart(std::string_view name, const MarkupAttributes& attributes) override;
  void elementEnd(std::string_view name) override;
  void text(std::string_view text) override;

  const std::string& output() const& { return output_; }
  std::string output() && { return std::move(output_); }

 private:
  bool allows(std::string_view upperName) const;

  const TagNames& allowed_;
  std::string output_;
  int skipDepth_ = 0;
  // One flag per open element, innermost last: whether its start tag was written.
  std::vector<bool> openAnchor_;
  std::vector<bool> openSpan_;
};

// Element names compared as upper case, by the full Unicode mapping.
std::string upperName(std::string_view name);

// Whether the address begins with "http://", "https://" or "mailto:" without regard to case.
bool hasAllowedLinkScheme(std::string_view href);

}  // namespace orvale::api::detail
