// The rich-text sanitiser on arbitrary text: every "<" of its output opens one of the tags it may
// write (allowed names without attributes, links to http, https and mailto addresses only, spans
// with a style), quoted values hold no quote or "<", and the attributed text's runs stay inside it.
#include <algorithm>
#include <cctype>
#include <vector>

#include "fuzz_support.hpp"
#include "orvale/api/rich_text.hpp"
#include "orvale/api/unicode.hpp"

namespace {

using namespace orvale::api;

const std::vector<std::string_view> kFieldNames = {"b", "em", "i", "strong", "sub", "sup"};
const std::vector<std::string_view> kNoteNames = {"b", "em",  "i",  "strong", "sub", "sup",
                                                  "p", "div", "ul", "ol",     "li",  "blockquote"};

// The length of the quoted value that starts at `at` (after the opening quote), or npos.
std::size_t quotedValue(std::string_view text, std::size_t at) {
  const std::size_t quote = text.find('"', at);
  if (quote == std::string_view::npos) return quote;
  const std::string_view value = text.substr(at, quote - at);
  return value.find('<') == std::string_view::npos ? value.size() : std::string_view::npos;
}

bool linkAddress(std::string_view value) {
  std::string lower(value.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
}

// The length of the written tag at `at`, or 0 when none may begin there.
std::size_t writtenTag(std::string_view out, std::size_t at, bool note) {
  const std::string_view rest = out.substr(at);
  for (std::string_view name : note ? kNoteNames : kFieldNames)
    for (bool closing : {false, true}) {
      const std::string tag = std::string(closing ? "</" : "<") + std::string(name) + ">";
      if (rest.starts_with(tag)) return tag.size();
    }
  if (rest.starts_with("</span>")) return 7;
  if (rest.starts_with("<span style=\"")) {
    const std::size_t length = quotedValue(rest, 13);
    if (length != std::string_view::npos && length > 0 && rest.substr(13 + length).starts_with("\">"))
      return 13 + length + 2;
  }
  if (!note) return 0;
  if (rest.starts_with("<br/>")) return 5;
  if (rest.starts_with("</a>")) return 4;
  if (rest.starts_with("<a href=\"")) {
    const std::size_t length = quotedValue(rest, 9);
    constexpr std::string_view kRel = "\" rel=\"noreferrer noopener\">";
    if (length != std::string_view::npos && linkAddress(rest.substr(9, length)) &&
        rest.substr(9 + length).starts_with(kRel))
      return 9 + length + kRel.size();
  }
  return 0;
}

void checkSanitized(std::string_view out, bool note) {
  for (std::size_t at = out.find('<'); at != std::string_view::npos; at = out.find('<', at)) {
    const std::size_t length = writtenTag(out, at, note);
    ORVALE_FUZZ_CHECK(length > 0);
    at += length;
  }
}

void checkAttributed(const AttributedText& text) {
  std::size_t previous = 0;
  for (const auto& run : text.runs) {
    ORVALE_FUZZ_CHECK(previous <= run.begin && run.begin < run.end && run.end <= text.text.size());
    ORVALE_FUZZ_CHECK(run.emphasis || run.strongEmphasis || run.link || run.baselineOffset != 0);
    ORVALE_FUZZ_CHECK(!run.link || linkAddress(*run.link));
    previous = run.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvale::fuzz::FuzzInput input(data, size);
  const bool note = input.flag();
  const std::string_view text = input.rest();
  checkSanitized(note ? ZoteroHTML::sanitizeNote(text) : ZoteroHTML::sanitizeField(text), note);
  checkAttributed(note ? ZoteroHTML::note(text) : ZoteroHTML::field(text));
  // A reference is never shorter than what it stands for, and tags only go.
  std::string storage;
  const std::string_view wellFormed = unicode::wellFormedUTF8(text, storage);
  ORVALE_FUZZ_CHECK(ZoteroHTML::decodeEntities(text).size() <= wellFormed.size());
  ORVALE_FUZZ_CHECK(ZoteroHTML::plain(text).size() <= wellFormed.size());
  ORVALE_FUZZ_CHECK(ZoteroHTML::xmlFriendly(text).find("&nbsp;") == std::string::npos);
  return 0;
}
