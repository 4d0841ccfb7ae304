#include "orvale/api/quote_locate.hpp"

#include <algorithm>
#include <queue>
#include <string>
#include <unordered_map>

#include "aligned_search.hpp"
#include "held_bytes.hpp"
#include "orvale/api/unicode.hpp"
#include "quote_text.hpp"
#include "reply_refusal.hpp"

namespace orvale::api {
namespace {

using Span = QuoteLocate::Span;

std::vector<std::string_view> views(const std::vector<std::string>& strings) {
  return std::vector<std::string_view>(strings.begin(), strings.end());
}

// Every quote located in one text: all quotes are sought verbatim in one pass, then those not
// found are sought folded in another. Identical quotes are sought once.
std::vector<std::optional<Span>> locateAll(detail::QuoteText& text, const std::vector<std::string_view>& quotes) {
  std::vector<std::string_view> distinct;
  std::vector<std::size_t> slot(quotes.size());
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t q = 0; q < quotes.size(); ++q) {
    auto [it, added] = seen.try_emplace(quotes[q], distinct.size());
    if (added) distinct.push_back(quotes[q]);
    slot[q] = it->second;
  }

  std::vector<std::optional<Span>> spans(distinct.size());
  if (text.characterCount() > 0) {
    std::vector<std::string> exactNeedles(distinct.size());
    for (std::size_t d = 0; d < distinct.size(); ++d)
      if (!distinct[d].empty()) exactNeedles[d] = detail::exactQuote(distinct[d]);
    const detail::SearchForm& exact = text.exact();
    const auto exactMatches = detail::findFirstAligned(exact.text, exact.starts, views(exactNeedles));
    text.dropForms();  // the exact form is not held while the folded one is built

    std::vector<std::string> foldedNeedles(distinct.size());
    bool anyFolded = false;
    for (std::size_t d = 0; d < distinct.size(); ++d) {
      if (const auto& m = exactMatches[d]) {
        spans[d] = Span{static_cast<std::int64_t>(m->first), static_cast<std::int64_t>(m->end)};
      } else if (!distinct[d].empty()) {
        foldedNeedles[d] = detail::foldedQuote(distinct[d]);
        anyFolded = anyFolded || !foldedNeedles[d].empty();
      }
    }
    if (anyFolded) {
      const detail::SearchForm& folded = text.folded();
      const auto foldedMatches = detail::findFirstAligned(folded.text, folded.starts, views(foldedNeedles));
      for (std::size_t d = 0; d < distinct.size(); ++d) {
        const auto& m = foldedMatches[d];
        if (!m) continue;
        // From the character of the first unit matched to the one after the character of the last.
        const std::size_t start = folded.characterOf(m->first);
        const std::size_t end = folded.characterOf(m->end - 1) + 1;
        if (start < end) spans[d] = Span{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
      }
    }
  }

  std::vector<std::optional<Span>> out(quotes.size());
  for (std::size_t q = 0; q < quotes.size(); ++q) out[q] = spans[slot[q]];
  return out;
}

struct Located {
  Span span;
  const std::string* id;
  std::int64_t length() const { return span.end - span.start; }
};

}  // namespace

std::optional<Span> QuoteLocate::locate(std::string_view text, std::string_view quote) {
  if (text.empty() || quote.empty()) return std::nullopt;
  detail::refuseTextTooLongForQuoteSearch(text.size());
  std::string textStorage, quoteStorage;
  detail::QuoteText prepared(unicode::wellFormedUTF8(text, textStorage));
  return locateAll(prepared, {unicode::wellFormedUTF8(quote, quoteStorage)}).front();
}

std::vector<QuoteLocate::QuoteSegment> QuoteLocate::segments(std::string_view text,
                                                             const std::vector<Mention>& mentions) {
  detail::refuseTextTooLongForQuoteSearch(text.size());
  std::string textStorage;
  const std::string_view wellFormed = unicode::wellFormedUTF8(text, textStorage);
  textStorage.shrink_to_fit();  // repaired text grows as it is made; it is kept as long as the search
  detail::QuoteText prepared(wellFormed.data() == text.data() ? text : std::string_view(textStorage));
  const auto count = static_cast<std::int64_t>(prepared.characterCount());
  if (count == 0) return {};

  std::vector<std::string> quoteStorage(mentions.size());
  std::vector<std::string_view> quotes;
  quotes.reserve(mentions.size());
  for (std::size_t m = 0; m < mentions.size(); ++m)
    quotes.push_back(unicode::wellFormedUTF8(mentions[m].quote, quoteStorage[m]));
  const auto spans = locateAll(prepared, quotes);
  prepared.dropForms();  // the segments copy the text: not while its forms are held too

  std::vector<Located> kept;
  for (std::size_t m = 0; m < mentions.size(); ++m)
    if (spans[m]) kept.push_back(Located{*spans[m], &mentions[m].id});
  std::stable_sort(kept.begin(), kept.end(), [](const Located& a, const Located& b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });

  std::vector<std::int64_t> boundaries{0, count};
  for (const Located& l : kept) {
    boundaries.push_back(l.span.start);
    boundaries.push_back(l.span.end);
  }
  std::sort(boundaries.begin(), boundaries.end());
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

  // Sweep: the spans begun so far, shortest first, then in sorted order. A span that ended
  // before the current segment is dropped once it reaches the top.
  auto after = [&kept](std::size_t a, std::size_t b) {
    return kept[a].length() != kept[b].length() ? kept[a].length() > kept[b].length() : a > b;
  };
  auto sweep = [&](auto&& each) {
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(after)> open(after);
    std::size_t next = 0;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
      const std::int64_t a = boundaries[i], b = boundaries[i + 1];
      while (next < kept.size() && kept[next].span.start <= a) open.push(next++);
      while (!open.empty() && kept[open.top()].span.end < b) open.pop();
      each(prepared.characters(static_cast<std::size_t>(a), static_cast<std::size_t>(b)),
           open.empty() ? nullptr : kept[open.top()].id);
    }
  };

  // Each segment keeps its own copy of its text and of its mention's id, so one mention with a
  // long id around many short ones would be copied into every piece between them: what the
  // segments would hold is counted before any is built.
  std::size_t givenBytes = text.size();
  for (const auto& mention : mentions)
    givenBytes += mention.id.size() + mention.quote.size() + kQuoteSegmentBytesPerMention;
  const std::size_t limit = kQuoteSegmentBytesPerGivenByte * givenBytes + kQuoteSegmentBytesPerText;
  std::size_t held = 0;
  sweep([&held](std::string_view characters, const std::string* id) {
    held += sizeof(QuoteSegment) + detail::stringHeapBytes(characters.size()) +
            (id ? detail::stringHeapBytes(id->size()) : 0);
  });
  if (held > limit)
    detail::refuseReply("The segments of a quoted text would hold more than " + std::to_string(limit) +
                        " bytes: long mention ids copied into too many of them.");

  std::vector<QuoteSegment> segments;
  segments.reserve(boundaries.size() - 1);
  std::int64_t at = 0;
  sweep([&](std::string_view characters, const std::string* id) {
    const std::int64_t end = boundaries[segments.size() + 1];
    segments.push_back(
        QuoteSegment{at, end, std::string(characters), id ? std::optional<std::string>(*id) : std::nullopt});
    at = end;
  });
  return segments;
}

}  // namespace orvale::api
