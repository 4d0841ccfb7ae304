#include "orvale/api/unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "grapheme_offsets.hpp"
#include "normalisation_runs.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::api::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// Creating a break iterator loads its rules; each thread keeps one and points it at new text.
icu::BreakIterator& characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(status, "grapheme break iterator");
    return it;
  }();
  return *iterator;
}

const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  check(status, "NFC normaliser");
  return *normalizer;
}

// ICU indexes text with 32-bit integers.
icu::StringPiece piece(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX))
    throw std::length_error("text too long for Unicode processing");
  return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

bool isASCII(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// ICU's UTF-8 entry points want well-formed input for predictable results.
template <class Map>
std::string mapCase(std::string_view text, Map map) {
  std::string storage;
  const std::string_view source = wellFormedUTF8(text, storage);
  std::string out;
  out.reserve(source.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  map("", 0, piece(source), sink, nullptr, status);
  check(status, "case mapping");
  return out;
}

// Decoding looks at no more than one sequence's worth of bytes, so offsets never need to fit
// ICU's 32-bit indexes.
constexpr std::size_t kMaxSequence = 4;

char32_t previousCodePoint(std::string_view text, std::size_t& end) {
  const std::size_t window = std::min(end, kMaxSequence);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + end - window);
  int32_t i = static_cast<int32_t>(window);
  UChar32 c;
  U8_PREV(s, 0, i, c);
  end -= window - static_cast<std::size_t>(i);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

bool inSet(char32_t c, TrimSet set) { return set == TrimSet::spacesAndTabs ? isSpaceOrTab(c) : isSpaceOrLineBreak(c); }

// Where the character that starts with the printable ASCII character at `at` ends, when only
// marks that extend it follow (extending, spacing and joining marks) and then ASCII or the end:
// nothing breaks before those marks, none of them prepends, and no ASCII character is
// pictographic, so the next ASCII character starts anew. 0 for any other character.
std::size_t markedASCIIEnd(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x20 || c > 0x7E) return 0;
  std::size_t end = at + 1;
  while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
    std::size_t next = end;
    // An ill-formed sequence reads as U+FFFD, which extends nothing.
    switch (u_getIntPropertyValue(static_cast<UChar32>(nextCodePoint(text, next)), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
      case U_GCB_EXTEND:
      case U_GCB_SPACING_MARK:
      case U_GCB_ZWJ: end = next; break;
      default: return 0;
    }
  }
  return end;
}

template <class Offset>
std::vector<Offset> boundariesAs(std::string_view text) {
  // Between two ASCII characters the default rules always break, CR LF excepted: no ASCII
  // character extends, joins, prepends or pairs; nor between a letter with its marks and the
  // ASCII after it (markedASCIIEnd). ICU decides everything around other characters, continuing
  // until it reaches ASCII again.
  const std::size_t n = text.size();
  auto asciiPairAt = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]) < 0x80 && (i + 1 == n || static_cast<unsigned char>(text[i + 1]) < 0x80);
  };
  // A character starts where a code point does, so there are no more boundaries than bytes that
  // do not continue a sequence (ill-formed bytes aside, which only make the list grow): a text of
  // three-byte characters reserves a third of what its size would.
  std::size_t sequenceStarts = 1;
  for (const char c : text) sequenceStarts += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::vector<Offset> boundaries;
  boundaries.reserve(sequenceStarts);
  boundaries.push_back(0);
  icu::BreakIterator* icuBreaks = nullptr;
  std::size_t i = 0;  // always a boundary
  while (i < n) {
    if (asciiPairAt(i)) {
      i += (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      boundaries.push_back(static_cast<Offset>(i));
      continue;
    }
    if (const std::size_t end = markedASCIIEnd(text, i)) {
      i = end;
      boundaries.push_back(static_cast<Offset>(i));
      continue;
    }
    if (!icuBreaks) {
      UErrorCode status = U_ZERO_ERROR;
      UText* utext = utext_openUTF8(nullptr, text.data(), piece(text).length(), &status);
      check(status, "grapheme breaking");
      icuBreaks = &characterBreaks();
      icuBreaks->setText(utext, status);
      utext_close(utext);  // the iterator keeps its own shallow clone
      check(status, "grapheme breaking");
    }
    for (int32_t b = icuBreaks->following(static_cast<int32_t>(i));; b = icuBreaks->next()) {
      i = b == icu::BreakIterator::DONE ? n : static_cast<std::size_t>(b);
      boundaries.push_back(static_cast<Offset>(i));
      if (i >= n || static_cast<unsigned char>(text[i]) < 0x80) break;
    }
  }
  return boundaries;
}

}  // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view text) { return boundariesAs<std::size_t>(text); }

std::size_t graphemeCount(std::string_view text) { return graphemeBoundaries(text).size() - 1; }

namespace {

thread_local std::size_t longestRun = 0;

// The most non-starters in a row that a text keeps before U+034F goes in.
constexpr std::size_t kMostNonStarters = detail::kStreamSafeRun - 1;

const icu::Normalizer2& nfkd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
  check(status, "NFKD normaliser");
  return *normalizer;
}

// The non-starters (a combining class other than 0) that begin and that end a code point's full
// compatibility decomposition, where the stream-safe format counts them; all of them, both ways,
// when it holds no starter. A precomposed letter counts the marks it holds, as its decomposed
// spelling does, so that both come out the same.
struct NonStarters {
  std::size_t leading = 0, trailing = 0;
  bool starter = true;
};

NonStarters nonStartersOf(const icu::Normalizer2& normalizer, UChar32 c, icu::UnicodeString& decomposition) {
  // Inert: no decomposition, and class 0.
  if (c < 0x80 || normalizer.isInert(c)) return {};
  if (!normalizer.getDecomposition(c, decomposition)) decomposition.setTo(c);
  NonStarters counted{0, 0, false};
  for (int32_t i = 0; i < decomposition.length();) {
    const UChar32 d = decomposition.char32At(i);
    i += U16_LENGTH(d);
    if (u_getCombiningClass(d) == 0) {
      counted.starter = true;
      counted.trailing = 0;
    } else {
      counted.leading += counted.starter ? 0 : 1;
      ++counted.trailing;
    }
  }
  return counted;
}

// Whether a text may hold more than kMostNonStarters non-starters in a row: no code point's
// decomposition holds more non-starters than the code point has bytes (U+01D5: two bytes, a
// letter and two marks), none of them in ASCII.
bool mayHoldLongRun(std::string_view text) {
  std::size_t outside = 0;
  for (const unsigned char c : text) {
    outside = c >= 0x80 ? outside + 1 : 0;
    if (outside > kMostNonStarters) return true;
  }
  return false;
}

// The well-formed `text` in Unicode's stream-safe format: U+034F before each code point whose
// decomposition would make more than kMostNonStarters non-starters in a row (the text itself when
// none would, in `storage` otherwise); `longRuns`, when given, is only told whether there is one,
// and nothing is copied.
std::string_view streamSafe(std::string_view text, std::string& storage, bool* longRuns = nullptr) {
  if (!mayHoldLongRun(text)) return text;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(piece(text).size());
  const icu::Normalizer2& normalizer = nfkd();
  icu::UnicodeString decomposition;
  // As if a starter began the text: a text that starts with marks (a character of a text cut
  // after a line break) counts them as the whole text would.
  std::size_t nonStarters = 0;
  int32_t copied = 0;
  for (int32_t i = 0; i < size;) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, size, c);
    const NonStarters counted = nonStartersOf(normalizer, c, decomposition);
    if (nonStarters + counted.leading > kMostNonStarters) {
      if (longRuns) {
        *longRuns = true;
        return text;
      }
      if (copied == 0) storage.reserve(text.size() + text.size() / 16);
      storage.append(text.substr(static_cast<std::size_t>(copied), static_cast<std::size_t>(at - copied)));
      storage.append("\u034F");
      copied = at;
      nonStarters = 0;
    }
    nonStarters = counted.starter ? counted.trailing : nonStarters + counted.trailing;
    // A run is a starter and the non-starters after it.
    if (!longRuns) longestRun = std::max(longestRun, nonStarters + 1);
  }
  if (copied == 0) return text;
  storage.append(text.substr(static_cast<std::size_t>(copied)));
  return storage;
}

}  // namespace

std::size_t detail::longestNormalisedRun() { return longestRun; }
void detail::resetLongestNormalisedRun() { longestRun = 0; }

void appendNFC(std::string& out, std::string_view text) {
  if (isASCII(text)) {
    out.append(text);
    return;
  }
  std::string storage, safe;
  text = streamSafe(wellFormedUTF8(text, storage), safe);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  nfc().normalizeUTF8(0, piece(text), sink, nullptr, status);
  check(status, "NFC");
}

std::string toNFC(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendNFC(out, text);
  return out;
}

bool isNFC(std::string_view text) {
  if (isASCII(text)) return true;
  // A long run is composed with joiners put in: the text is not what composition makes of it.
  std::string storage;
  bool longRuns = false;
  streamSafe(wellFormedUTF8(text, storage), storage, &longRuns);
  if (longRuns) return false;
  // ICU passes ill-formed bytes through untouched, as it would the U+FFFD they read as.
  UErrorCode status = U_ZERO_ERROR;
  bool result = nfc().isNormalizedUTF8(piece(text), status);
  check(status, "NFC");
  return result;
}

std::string toLower(std::string_view text) {
  if (isASCII(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // Full lower-casing differs from the per-character simple mapping only for U+0130 (which
  // gains a combining dot) and for the context-dependent final sigma; all else maps one to one.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = nextCodePoint(text, i);
    if (c == 0x0130 || c == 0x03A3) return mapCase(text, [](auto&&... args) { icu::CaseMap::utf8ToLower(args...); });
    appendCodePoint(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return out;
}

std::string toUpper(std::string_view text) {
  if (isASCII(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return mapCase(text, [](auto&&... args) { icu::CaseMap::utf8ToUpper(args...); });
}

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool isSpaceOrTab(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isSpaceOrLineBreak(char32_t c) {
  return isSpaceOrTab(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string_view trimmed(std::string_view text, TrimSet set) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!inSet(nextCodePoint(text, next), set)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t previous = end;
    if (!inSet(previousCodePoint(text, previous), set)) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

char32_t nextCodePoint(std::string_view text, std::size_t& offset) {
  const std::size_t window = std::min(text.size() - offset, kMaxSequence);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + offset);
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, static_cast<int32_t>(window), c);
  offset += static_cast<std::size_t>(i);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

void appendCodePoint(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
  out.append(bytes, static_cast<std::size_t>(length));
}

std::string_view wellFormedUTF8(std::string_view text, std::string& storage) {
  if (base::isValidUTF8(text)) return text;
  storage = base::decodeUTF8Lossy(text);
  return storage;
}

}  // namespace orvale::api::unicode

namespace orvale::api::detail {

std::vector<std::uint32_t> graphemeBoundaries32(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("text too long for 32-bit offsets");
  return unicode::boundariesAs<std::uint32_t>(text);
}

}  // namespace orvale::api::detail
