// The reading rules: windows, page ranges, the source note and the cited copy.

#include "orvale/api/reading_rules.hpp"

#include <algorithm>

#include "orvale/api/unicode.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::api {

namespace {

constexpr char kReadingEnDash[] = "\u2013";
constexpr char kReadingEmDash[] = "\u2014";
constexpr char kReadingNoteSeparator[] = " \u00B7 ";

bool isPageNumber(std::string_view label) {
  return std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::int64_t ReadingRules::windowStart(std::int64_t position, std::int64_t size) {
  std::int64_t raised = std::max<std::int64_t>(position, 0);
  // A size of 0 has no windows, and dividing by it would stop the program. A negative size takes
  // the same truncating division as a positive one; with a non-negative position it cannot overflow.
  if (size == 0) return raised;
  return raised / size * size;
}

std::string ReadingRules::pageSpan(std::string_view first, std::string_view last) {
  std::string_view s = unicode::trimmed(first, unicode::TrimSet::spacesAndTabs);
  std::string_view e = unicode::trimmed(last, unicode::TrimSet::spacesAndTabs);
  if (e.empty()) e = s;
  if (s.empty()) return {};
  // A precomposed and a decomposed label name the same page. Bytes that are not UTF-8 would
  // all normalise to the same replacement character, so such labels are compared as bytes.
  const bool text = base::isValidUTF8(s) && base::isValidUTF8(e);
  if (s == e || (text && unicode::toNFC(s) == unicode::toNFC(e)))
    return isPageNumber(s) ? "p. " + std::string(s) : std::string(s);
  std::string span = std::string(s) + kReadingEnDash + std::string(e);
  return isPageNumber(s) && isPageNumber(e) ? "pp. " + span : span;
}

std::string ReadingRules::fileNote(const ReadingSource& source) {
  std::string note = source.filename && !source.filename->empty() ? "Read from " + *source.filename
                                                                  : std::string("Read from its file");
  if (source.ocr.value_or(false))
    note += std::string(kReadingNoteSeparator) + "text recognised from the scan, so expect misreadings";
  if (source.partial.value_or(false))
    note += std::string(kReadingNoteSeparator) + "only part of the file could be read";
  return note;
}

std::string ReadingRules::citedCopy(std::string_view passage, std::string_view creators, std::string_view title,
                                    std::string_view date, std::string_view pages, std::string_view url) {
  std::string out(unicode::trimmed(passage, unicode::TrimSet::spacesAndLineBreaks));
  out += "\n\n";
  out += kReadingEmDash;
  out += ' ';
  bool first = true;
  for (std::string_view part : {creators, title, date, pages}) {
    if (part.empty()) continue;
    if (!first) out += ", ";
    out += part;
    first = false;
  }
  out += '\n';
  out += url;
  return out;
}

}  // namespace orvale::api
