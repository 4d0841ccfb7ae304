#include "quote_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "grapheme_offsets.hpp"
#include "orvale/api/unicode.hpp"
#include "reply_refusal.hpp"

namespace orvale::api::detail {
namespace {

struct Units {
  std::string bytes;
  std::vector<TextOffset> starts;
  UnitOrigins origins;
};

bool isASCIIWhiteSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// A character is white space when its first code point is ("\r\n" is one character).
bool isWhiteSpaceCharacter(std::string_view character) {
  const auto first = static_cast<unsigned char>(character.front());
  if (first < 0x80) return isASCIIWhiteSpace(first);
  std::size_t i = 0;
  return unicode::isWhiteSpace(unicode::nextCodePoint(character, i));
}

char32_t plainPunctuation(char32_t c) {
  switch (c) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032: return U'\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033: return U'"';
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014: return U'-';
    case 0x00A0: return U' ';
    default: return c;
  }
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A character of several bytes made plain, lower case and composed.
void foldCharacter(std::string_view character, std::string& out) {
  std::string plain;
  for (std::size_t i = 0; i < character.size();)
    unicode::appendCodePoint(plain, plainPunctuation(unicode::nextCodePoint(character, i)));
  // Characters are composed one by one: units never merge.
  unicode::appendNFC(out, unicode::toLower(plain));
}

void composeCharacter(std::string_view character, std::string& out) { unicode::appendNFC(out, character); }

// Folding or composing a character of several bytes takes several times the work of reading it,
// while a text spells few distinct characters many times over: what `make` makes of characters
// of up to 7 bytes is kept by their bytes for one text or quote, on the stack, so a text of
// accented letters folds or composes each distinct letter once and allocates nothing more.
template <void (*make)(std::string_view, std::string&)>
class MadeCharacters {
 public:
  // Appends what `make` makes of `character` (more than one byte); `steps` counts the characters
  // made rather than found kept.
  void append(std::string_view character, std::string& out, std::size_t& steps) {
    if (character.size() > kLongestKey) {
      ++steps;
      make(character, out);
      return;
    }
    std::uint64_t key = std::uint64_t{character.size()} << 56;
    for (std::size_t i = 0; i < character.size(); ++i)
      key |= std::uint64_t{static_cast<unsigned char>(character[i])} << (8 * i);
    // Open addressing with fewer keys than slots: a probe ends on the key or an empty slot.
    std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 56);
    for (; filled(slot); slot = (slot + 1) % kSlots) {
      if (slots_[slot].key == key) {
        out.append(slots_[slot].bytes, slots_[slot].size);
        return;
      }
    }
    ++steps;
    const std::size_t from = out.size();
    make(character, out);
    const std::size_t size = out.size() - from;
    if (size > sizeof(Slot::bytes) || kept_ == kMostKept) return;
    slots_[slot].key = key;
    slots_[slot].size = static_cast<std::uint8_t>(size);
    out.copy(slots_[slot].bytes, size, from);
    filled_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    ++kept_;
  }

 private:
  static constexpr std::size_t kLongestKey = 7;  // the eighth byte of a key is its length
  static constexpr std::size_t kSlots = 256;     // the top 8 bits of a key's hash
  static constexpr std::size_t kMostKept = kSlots * 3 / 4;

  bool filled(std::size_t slot) const { return ((filled_[slot / 64] >> (slot % 64)) & 1) != 0; }

  struct Slot {
    std::uint64_t key;
    std::uint8_t size;
    char bytes[15];
  };
  std::array<Slot, kSlots> slots_;  // read only where filled_ says so
  std::array<std::uint64_t, kSlots / 64> filled_{};
  std::size_t kept_ = 0;
};

Units fold(std::string_view text, std::span<const TextOffset> boundaries, std::size_t& steps) {
  MadeCharacters<foldCharacter> foldedCharacters;
  Units units;
  units.bytes.reserve(text.size());
  units.starts.reserve(boundaries.size());
  units.origins = UnitOrigins(boundaries.size() - 1);
  bool endsWithSpace = true;  // true at the start, so leading white space adds nothing
  std::size_t last = 0;       // the character of the last unit
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    const std::string_view character = text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
    const bool space = isWhiteSpaceCharacter(character);
    if (space && endsWithSpace) continue;
    units.starts.push_back(static_cast<TextOffset>(units.bytes.size()));
    units.origins.keep(i);
    last = i;
    if (space)
      units.bytes.push_back(' ');
    else if (character.size() == 1)  // ASCII, the text being well-formed
      units.bytes.push_back(lowerASCII(character.front()));
    else
      foldedCharacters.append(character, units.bytes, steps);
    endsWithSpace = space;
  }
  if (endsWithSpace && !units.starts.empty()) {
    units.bytes.resize(units.starts.back());
    units.starts.pop_back();
    units.origins.drop(last);
  }
  units.starts.push_back(static_cast<TextOffset>(units.bytes.size()));
  units.origins.index();
  return units;
}

std::size_t heapBytes(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }
template <class T>
std::size_t heapBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

std::vector<TextOffset> boundariesOf(std::string_view text) {
  refuseTextTooLongForQuoteSearch(text.size());
  return graphemeBoundaries32(text);
}

}  // namespace

void refuseTextTooLongForQuoteSearch(std::size_t bytes) {
  if (bytes > kQuoteSearchTextBytes)
    refuseReply("A text of " + std::to_string(bytes) + " bytes is longer than the " +
                std::to_string(kQuoteSearchTextBytes) + " a quote search can take.");
}

void UnitOrigins::index() {
  keptBefore_.resize(kept_.size());
  std::size_t units = 0;
  for (std::size_t w = 0; w < kept_.size(); ++w) {
    keptBefore_[w] = static_cast<TextOffset>(units);
    units += static_cast<std::size_t>(std::popcount(kept_[w]));
  }
}

std::size_t UnitOrigins::characterOf(std::size_t unit) const {
  // The last word with no more than `unit` units before it holds the unit's bit.
  const auto after = std::upper_bound(keptBefore_.begin(), keptBefore_.end(), unit);
  const auto w = static_cast<std::size_t>(after - keptBefore_.begin()) - 1;
  std::uint64_t bits = kept_[w];
  for (std::size_t skip = unit - keptBefore_[w]; skip > 0; --skip) bits &= bits - 1;
  return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

std::size_t UnitOrigins::heldBytes() const { return heapBytes(kept_) + heapBytes(keptBefore_); }

QuoteText::QuoteText(std::string_view text) : text_(text), boundaries_(boundariesOf(text)) {}

std::string_view QuoteText::characters(std::size_t from, std::size_t to) const {
  return text_.substr(boundaries_[from], boundaries_[to] - boundaries_[from]);
}

const SearchForm& QuoteText::exact() {
  if (exactBuilt_) return exact_;
  exactBuilt_ = true;
  // Characters are composed one by one, so a text each of whose characters is its own composition
  // is its own exact form. Asking that of each distinct character, kept, costs far less than
  // asking whether the whole text is composed, which composes again at each combining mark.
  MadeCharacters<composeCharacter> composed;
  std::size_t made = 0;
  std::string character;
  bool composedAlready = true;
  for (std::size_t i = 0; composedAlready && i + 1 < boundaries_.size(); ++i) {
    const std::string_view given = text_.substr(boundaries_[i], boundaries_[i + 1] - boundaries_[i]);
    if (given.size() == 1) continue;  // ASCII, the text being well-formed
    character.clear();
    composed.append(given, character, made);
    composedAlready = character == given;
  }
  if (composedAlready) {
    exact_ = SearchForm{text_, boundaries_, {}};
    return exact_;
  }
  exactBytes_.reserve(text_.size());
  exactStarts_.reserve(boundaries_.size());
  for (std::size_t i = 0; i + 1 < boundaries_.size(); ++i) {
    exactStarts_.push_back(static_cast<TextOffset>(exactBytes_.size()));
    const std::string_view character = text_.substr(boundaries_[i], boundaries_[i + 1] - boundaries_[i]);
    if (character.size() == 1)  // ASCII, the text being well-formed: composed already
      exactBytes_.push_back(character.front());
    else
      composed.append(character, exactBytes_, made);
  }
  exactStarts_.push_back(static_cast<TextOffset>(exactBytes_.size()));
  exact_ = SearchForm{exactBytes_, exactStarts_, {}};
  return exact_;
}

const SearchForm& QuoteText::folded(std::size_t* steps) {
  if (foldedBuilt_) return folded_;
  foldedBuilt_ = true;
  std::size_t folded = 0;
  Units units = fold(text_, boundaries_, folded);
  if (steps) *steps += folded;
  foldedBytes_ = std::move(units.bytes);
  foldedStarts_ = std::move(units.starts);
  foldedOrigins_ = std::move(units.origins);
  folded_ = SearchForm{foldedBytes_, foldedStarts_, &foldedOrigins_};
  return folded_;
}

void QuoteText::dropForms() {
  // Assigning `{}`, or an empty string, would empty them and keep their memory.
  std::string().swap(exactBytes_);
  std::string().swap(foldedBytes_);
  exactStarts_ = std::vector<TextOffset>();
  foldedStarts_ = std::vector<TextOffset>();
  foldedOrigins_ = UnitOrigins();
  exact_ = folded_ = {};
  exactBuilt_ = foldedBuilt_ = false;
}

std::size_t QuoteText::heldBytes() const {
  return heapBytes(boundaries_) + heapBytes(exactBytes_) + heapBytes(foldedBytes_) + heapBytes(exactStarts_) +
         heapBytes(foldedStarts_) + foldedOrigins_.heldBytes();
}

std::string exactQuote(std::string_view quote) { return unicode::toNFC(quote); }

std::string foldedQuote(std::string_view quote, std::size_t* steps) {
  std::size_t folded = 0;
  std::string bytes = fold(quote, boundariesOf(quote), folded).bytes;
  if (steps) *steps += folded;
  return bytes;
}

}  // namespace orvale::api::detail
