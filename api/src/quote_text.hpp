#pragma once

// The two forms a text takes for quote search, each cut into units that stand for the text's
// user-perceived characters:
// - exact: the text in canonical composition, one unit per character, so canonically
//   equivalent spellings compare equal byte for byte;
// - folded: typographic quotes, dashes and no-break spaces made plain, lower case, each run
//   of white space one space, none at either end; every unit remembers the character of the
//   text it comes from.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aligned_search.hpp"

namespace orvale::api::detail {

struct SearchForm {
  std::string_view text;
  std::span<const TextOffset> starts;  // where each unit begins, then text.size()
  std::span<const TextOffset> origin;  // the text's character of each unit; empty: unit i is character i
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
  const SearchForm& folded();
  // Frees both forms (they take several times the text) once every search is done.
  void dropForms();

 private:
  std::string_view text_;
  std::vector<TextOffset> boundaries_;
  bool exactBuilt_ = false, foldedBuilt_ = false;
  std::string exactBytes_, foldedBytes_;
  std::vector<TextOffset> exactStarts_, foldedStarts_, foldedOrigin_;
  SearchForm exact_, folded_;
};

// A quote in the forms it is searched for: the bytes only (a quote's units play no part).
std::string exactQuote(std::string_view quote);
std::string foldedQuote(std::string_view quote);

}  // namespace orvale::api::detail
