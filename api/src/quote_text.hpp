#pragma once

// The two forms a text takes for quote search, each cut into units that stand for the text's
// user-perceived characters:
// - exact: the text in canonical composition, one unit per character, so canonically
//   equivalent spellings compare equal byte for byte;
// - folded: typographic quotes, dashes and no-break spaces made plain, lower case, each run
//   of white space one space, none at either end; every unit remembers the character of the
//   text it comes from.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aligned_search.hpp"
#include "orvale/api/quote_locate.hpp"

namespace orvale::api::detail {

// A text's forms can be longer than the text (composing, lower-casing), never four times as
// long, and their offsets are 32 bits: a text of more than kQuoteSearchTextBytes is refused
// (OrvaleAPIError::sizeRefusal, noted in the refusal log).
void refuseTextTooLongForQuoteSearch(std::size_t bytes);

// Which of a text's characters a form keeps a unit for, one bit each rather than a unit's
// character number: a form that drops few characters, or none, would otherwise hold four bytes
// for every character of the text.
class UnitOrigins {
 public:
  explicit UnitOrigins(std::size_t characters = 0) : kept_((characters + 63) / 64) {}
  void keep(std::size_t character) { kept_[character / 64] |= std::uint64_t{1} << (character % 64); }
  void drop(std::size_t character) { kept_[character / 64] &= ~(std::uint64_t{1} << (character % 64)); }
  // Once every character is kept or dropped, before the first characterOf.
  void index();
  // The character that unit `unit` comes from.
  std::size_t characterOf(std::size_t unit) const;
  std::size_t heldBytes() const;

 private:
  std::vector<std::uint64_t> kept_;
  std::vector<TextOffset> keptBefore_;  // the units before each word of `kept_`
};

struct SearchForm {
  std::string_view text;
  std::span<const TextOffset> starts;    // where each unit begins, then text.size()
  const UnitOrigins* origins = nullptr;  // none: unit i is character i
  std::size_t characterOf(std::size_t unit) const { return origins ? origins->characterOf(unit) : unit; }
};

// A text (well-formed UTF-8, below 4 GiB) prepared for any number of quote searches. Its forms are built on
// first use and point into the object, which therefore stays where it was made.
class QuoteText {
 public:
  explicit QuoteText(std::string_view text);
  QuoteText(const QuoteText&) = delete;
  QuoteText& operator=(const QuoteText&) = delete;

  std::size_t characterCount() const { return boundaries_.size() - 1; }
  // The text's characters from `from` to `to` (character offsets).
  std::string_view characters(std::size_t from, std::size_t to) const;

  const SearchForm& exact();
  // `steps`, when given, has the characters whose case was mapped and which were composed added
  // to it (those of a single byte, and repeats of one folded before, take neither).
  const SearchForm& folded(std::size_t* steps = nullptr);
  // Frees the forms built so far (they take several times the text) once their searches are done.
  void dropForms();
  // The bytes the forms take from the allocator, the character boundaries included.
  std::size_t heldBytes() const;

 private:
  std::string_view text_;
  std::vector<TextOffset> boundaries_;
  bool exactBuilt_ = false, foldedBuilt_ = false;
  std::string exactBytes_, foldedBytes_;
  std::vector<TextOffset> exactStarts_, foldedStarts_;
  UnitOrigins foldedOrigins_;
  SearchForm exact_, folded_;
};

// A quote in the forms it is searched for: the bytes only (a quote's units play no part).
std::string exactQuote(std::string_view quote);
std::string foldedQuote(std::string_view quote, std::size_t* steps = nullptr);

}  // namespace orvale::api::detail
