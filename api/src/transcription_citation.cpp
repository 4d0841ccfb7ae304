/*
 * Turns page locators into a short citation such as "fos 3r–4v, p. 12", and builds the text used
 * when copying with a reference. formatLocators drops repeated locators. parseLocator then reads
 * each label into a form, a numeral style and a position value, and the loop collects consecutive
 * locators that agree on these into runs. flushRun splits each run into ranges of consecutive
 * positions and adds a "f."/"fos" or "p."/"pp." prefix. A label that cannot be parsed ends the
 * current run and appears exactly as written. pageLabel chooses which text names a single page.
 */
#include "orvale/api/transcription_citation.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "icu_regex.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {

namespace {

using detail::IcuRegex;

// Upper bound for the overflow checks on parsed values and for followsOn.
constexpr std::int64_t kCitationMax = std::numeric_limits<std::int64_t>::max();

const IcuRegex& labelPattern() {
  // Groups: 1 is an optional prefix, 2 is the number in digits or Roman letters, 3 is an optional
  // r/v side. For example, "fol. 12v" gives "fol.", "12" and "v". The label has to match as a
  // whole.
  static const IcuRegex pattern(
      R"(^(?:(f\.|fo\.|fol\.|folio|fos|ff\.|p\.|pp\.|page|pages)\s*)?(\d+|[ivxlcdm]+)([rv])?$)",
      IcuRegex::Case::insensitive);
  return pattern;
}

// A well-formed Roman numeral up to 4999.
const IcuRegex& romanPattern() {
  // labelPattern accepts any run of Roman letters; this rejects ill-formed ones such as "iiii" or
  // "vx" before they are added up.
  static const IcuRegex pattern(R"(^(?=[MDCLXVI]+$)M{0,4}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})$)",
                                IcuRegex::Case::insensitive);
  return pattern;
}

// Expects an uppercase letter. The 0 default is not reached after romanPattern has matched.
std::int64_t romanDigit(char letter) {
  switch (letter) {
    case 'I': return 1;
    case 'V': return 5;
    case 'X': return 10;
    case 'L': return 50;
    case 'C': return 100;
    case 'D': return 500;
    case 'M': return 1000;
    default: return 0;
  }
}

struct ParsedLocator {
  // "folio" for folios and leaves, "page", or any other form the locator gives. Only equal forms
  // join a run.
  std::string form;
  // The position ranges count in: the number, or twice it plus one for a verso.
  std::int64_t value = 0;
  // "arabic", "roman-lower" or "roman-upper", so that "iv" and "IV" are never put in the same
  // range.
  std::string numeral;
  // Number and side as they were written, case kept. This is the text printed at each end of a
  // range.
  std::string token;
  bool sided = false;
  std::optional<std::int64_t> canvas;
  std::optional<std::string> systemKey;
};

bool allASCIIDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// ASCII-only, so the result does not depend on locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<ParsedLocator> parseLocator(const PageLocator& locator) {
  // Signatures are never parsed, so they are printed exactly as written.
  if (locator.form == "signature") return std::nullopt;
  auto groups = labelPattern().groups(unicode::trimmed(locator.label, unicode::TrimSet::spacesAndLineBreaks));
  if (!groups) return std::nullopt;
  const std::string prefix = (*groups)[1].value_or("");
  std::string number = (*groups)[2].value_or("");
  std::string side = (*groups)[3].value_or("");
  const bool digits = allASCIIDigits(number);

  ParsedLocator parsed;
  if (!locator.form) {
    // With no form given, an "f" prefix or any side makes a folio: "12r" is a folio and "p. 5" is
    // a page.
    parsed.form = (!prefix.empty() && asciiLower(prefix[0]) == 'f') || !side.empty() ? "folio" : "page";
  } else if (*locator.form == "folio") {
    // A Roman-numbered folio such as "xiv" reads as "xi" verso.
    if (side.empty() && !digits && number.size() > 1 && asciiLower(number.back()) == 'v') {
      // The trailing "v" becomes the side: "xiv" is read as folio xi verso, value 11*2+1 = 23.
      side = number.substr(number.size() - 1);
      number.pop_back();
    }
    parsed.form = "folio";
  } else if (*locator.form == "leaf") {
    // Leaves are cited like folios.
    parsed.form = "folio";
  } else {
    // Any other form is kept as given and groups only with the same form.
    parsed.form = *locator.form;
  }

  std::int64_t value = 0;
  if (digits) {
    for (char c : number) {
      // value*10+d fits exactly when value <= (max-d)/10. Too many digits make the label
      // unreadable instead of wrapping.
      if (value > (kCitationMax - (c - '0')) / 10) return std::nullopt;
      value = value * 10 + (c - '0');
    }
  } else {
    if (!romanPattern().found(number)) return std::nullopt;
    for (std::size_t i = 0; i < number.size(); ++i) {
      const std::int64_t digit = romanDigit(asciiUpper(number[i]));
      const std::int64_t next = i + 1 < number.size() ? romanDigit(asciiUpper(number[i + 1])) : 0;
      // A letter smaller than the one after it is subtracted: "XIV" gives 10 - 1 + 5 = 14.
      value += digit < next ? -digit : digit;
    }
  }
  if (!side.empty()) {
    // A value that does not fit makes the label unreadable: a saturated one would be wrong.
    const std::int64_t verso = asciiLower(side[0]) == 'v' ? 1 : 0;
    if (value > (kCitationMax - verso) / 2) return std::nullopt;
    // Recto is 2n and verso is 2n+1, so 12v (25) is followed by 13r (26).
    value = value * 2 + verso;
  }

  parsed.value = value;
  if (digits) {
    parsed.numeral = "arabic";
  } else {
    bool lower = true;
    // Lower only when every character is already lowercase. Mixed case counts as upper.
    for (char c : number) lower = lower && c == asciiLower(c);
    parsed.numeral = lower ? "roman-lower" : "roman-upper";
  }
  parsed.token = number + side;
  parsed.sided = !side.empty();
  parsed.canvas = locator.canvas;
  parsed.systemKey = locator.systemKey;
  return parsed;
}

// "Next is one more", compared without adding past the largest integer.
bool followsOn(std::int64_t previous, std::int64_t next) { return previous < kCitationMax && next == previous + 1; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Splits the run wherever the next value is not one more, or where both locators have canvases
// that are not consecutive; a missing canvas on either side does not split. The singular prefix
// depends on how many locators the run has, not on its ranges. For example, folios 3r, 3v and 5r
// give "fos 3r–3v, 5r". Forms other than folio use p./pp.
void flushRun(std::vector<ParsedLocator>& run, std::vector<std::string>& parts) {
  if (run.empty()) return;
  std::vector<std::string> ranges;
  for (std::size_t first = 0; first < run.size();) {
    std::size_t last = first;
    while (last + 1 < run.size() && followsOn(run[last].value, run[last + 1].value) &&
           (!run[last].canvas || !run[last + 1].canvas || followsOn(*run[last].canvas, *run[last + 1].canvas)))
      ++last;
    const std::string& from = run[first].token;
    const std::string& to = run[last].token;
    // A one-locator range prints its token alone; a longer range joins its end tokens with an en
    // dash.
    ranges.push_back(from == to ? from : from + "\u2013" + to);
    first = last + 1;
  }
  const bool folio = run.front().form == "folio";
  const bool one = run.size() == 1;
  parts.push_back(std::string(folio ? (one ? "f." : "fos") : (one ? "p." : "pp.")) + " " + joined(ranges, ", "));
  run.clear();
}

}  // namespace

std::string TranscriptionCitation::formatLocators(const std::vector<PageLocator>& locators) {
  // A repeated key replaces the earlier locator in its place.
  std::vector<const PageLocator*> unique;
  std::map<std::string, std::size_t> seen;
  for (const auto& locator : locators) {
    // An absent form or system key gives the same key as an empty one.
    std::string key = locator.systemKey.value_or("") + ":" + locator.form.value_or("") + ":" + locator.label;
    auto [it, inserted] = seen.try_emplace(std::move(key), unique.size());
    if (inserted)
      unique.push_back(&locator);
    else
      unique[it->second] = &locator;
  }

  std::vector<std::string> parts;
  std::vector<ParsedLocator> run;
  for (const PageLocator* locator : unique) {
    auto parsed = parseLocator(*locator);
    if (!parsed) {
      // The pending run is flushed first, so the unparsed label keeps its place in the output
      // order.
      flushRun(run, parts);
      parts.push_back(locator->label);
      continue;
    }
    if (!run.empty()) {
      const ParsedLocator& head = run.front();
      // Compared against the run's first locator. Any change in form, numeral style, sidedness or
      // system key starts a new run.
      if (head.form != parsed->form || head.numeral != parsed->numeral || head.sided != parsed->sided ||
          head.systemKey != parsed->systemKey)
        flushRun(run, parts);
    }
    run.push_back(std::move(*parsed));
  }
  flushRun(run, parts);
  return joined(parts, ", ");
}

std::string TranscriptionCitation::copyWithReference(std::string_view text, const std::vector<PageLocator>& locators,
                                                     const ManuscriptReference& reference) {
  std::vector<std::string> parts;
  for (const std::string* part : {&reference.repository, &reference.shelfmark, &reference.title})
    if (!part->empty() && std::find(parts.begin(), parts.end(), *part) == parts.end()) parts.push_back(*part);
  std::string out(unicode::trimmed(text, unicode::TrimSet::spacesAndLineBreaks));
  out += "\n\n\u2014 ";
  // "Manuscript" stands in when the reference has no usable part.
  out += parts.empty() ? std::string("Manuscript") : joined(parts, ", ");
  out += ", ";
  out += formatLocators(locators);
  out += "\n";
  // The URL line is added even when the URL is empty.
  out += reference.url;
  return out;
}

std::string TranscriptionCitation::pageLabel(const TranscriptionPage* page, std::int64_t canvas,
                                             const std::optional<std::string>& resolved) {
  // Preference order: the resolved label, then the page's own label, then "Image " followed by the
  // one-based canvas number (canvas 0 gives "Image 1"). A label that is only whitespace falls
  // through to the next choice.
  if (resolved) {
    auto label = unicode::trimmed(*resolved, unicode::TrimSet::spacesAndLineBreaks);
    if (!label.empty()) return std::string(label);
  }
  if (page) {
    auto label = unicode::trimmed(page->label, unicode::TrimSet::spacesAndLineBreaks);
    if (!label.empty()) return std::string(label);
  }
  return "Image " + defaultPageLabel(canvas);
}

}  // namespace orvale::api
