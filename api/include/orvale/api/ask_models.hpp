#pragma once

// What the ask assistant's answers carry: the passages an answer cites (with the page rectangles
// and the facsimile behind them), the steps of its work, the coverage counters, the proposals it
// waits on and the closing summary with the answer's cost. Keys are camelCase except the cost's,
// which are snake_case.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/json_value.hpp"
#include "orvale/api/rects.hpp"

namespace orvale::api {

// A rectangle on a page of a cited source, with the same keys and rules as every page rectangle
// of the service.
using AskSourceRect = OrvaleRect;

// The photographed manuscript behind a cited source.
struct AskFacsimile {
  std::string shelfmark{};
  std::string repository{};
  std::string manifestUrl{};
  std::int64_t leaves = 0;
  std::optional<std::string> itemKey{};
  std::optional<std::string> sourceKey{};
  std::optional<std::string> viewerUrl{};
  std::optional<std::string> label{};

  static AskFacsimile decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskFacsimile&) const = default;
};

// One passage of the library an answer draws on, numbered by `n` as the answer cites it.
struct AskSource {
  std::int64_t n = 0;
  std::string itemKey{};
  std::optional<std::string> attachmentKey{};
  std::string title{};
  std::string creators{};  // the creators as one text
  std::string year{};
  std::string itemType{};
  std::string locator{};
  std::string quote{};
  std::optional<std::int64_t> page{};
  std::optional<std::vector<AskSourceRect>> rects{};
  std::optional<AskFacsimile> facsimile{};

  static AskSource decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskSource&) const = default;
};

// One step of the assistant's work; every key falls back to its empty value.
struct AskStep {
  std::int64_t n = 0;
  std::string action{};
  std::map<std::string, JSONValue> args{};
  std::string detail{};
  std::vector<std::int64_t> added{};  // the numbers of the passages the step added

  static AskStep decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskStep&) const = default;
};

// How much of the library the assistant could read; counters fall back to 0.
struct AskMapCoverage {
  std::int64_t works = 0;
  std::int64_t readable = 0;
  std::int64_t mapped = 0;
  std::int64_t stale = 0;
  std::int64_t queued = 0;
  std::int64_t unmapped = 0;
  std::int64_t failed = 0;
  std::int64_t unreadable = 0;
  bool complete = false;

  static AskMapCoverage decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskMapCoverage&) const = default;
};

// A step the assistant waits to have approved or declined; `id` is what continueAsk names.
struct AskProposal {
  std::string id{};
  std::int64_t source = 0;
  std::string itemKey{};
  std::string repository{};
  std::string shelfmark{};
  std::string manifestUrl{};
  std::optional<std::string> sourceKey{};
  std::string leaf{};
  std::string question{};
  std::int64_t dailyLimit = 0;
  std::optional<std::string> threadId{};
  std::optional<std::string> turnId{};

  static AskProposal decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskProposal&) const = default;
};

// What one answer cost ("input_tokens", "output_tokens", "cost_usd", "seconds",
// "ttft_seconds"); each falls back to 0.
struct AskUsage {
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  double costUSD = 0;  // US dollars
  double seconds = 0;
  double ttftSeconds = 0;  // until the first token

  static AskUsage decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskUsage&) const = default;
};

// The closing summary of an answer. `summary` and `exhibition` pass through as the service
// sends them; a JSON null gives none.
struct AskDone {
  AskUsage usage{};
  std::optional<std::string> documentId{};
  std::optional<std::string> documentUrl{};
  std::optional<std::string> threadId{};
  std::optional<std::string> turnId{};
  std::string model{};
  std::string mode{};
  std::vector<std::string> itemKeys{};
  std::optional<JSONValue> summary{};
  std::optional<JSONValue> exhibition{};

  static AskDone decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskDone&) const = default;
};

}  // namespace orvale::api
