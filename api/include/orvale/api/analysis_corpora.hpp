#pragma once

// Corpora of library items analysed as a whole: their summaries, members and the analysis run of
// each member, and what an analysis would cost and what starting one queued. All strict: a
// required key missing, null or of another type fails the whole reply.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// An item the service declined to analyse or skipped, identified by its item key.
struct AnalysisRefusal {
  std::string itemKey{};
  std::string reason{};

  const std::string& id() const { return itemKey; }

  static AnalysisRefusal decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisRefusal&) const = default;
};

// One corpus as the service lists it. refused is none when the service did not report it, which
// differs from an empty list.
struct CorpusSummary {
  std::string id{};
  std::string name{};
  std::string description{};
  std::int64_t itemCount = 0;
  std::int64_t analysedCount = 0;
  std::optional<std::vector<AnalysisRefusal>> refused{};

  static CorpusSummary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CorpusSummary&) const = default;
};

// The service's analysis run of one item; progress and error are carried as sent.
struct AnalysisRun {
  std::string id{};
  std::string state{};
  double progress = 0;
  std::string error{};

  // Exactly "queued", "segmenting" or "extracting"; "Queued" and "" are not.
  bool isActive() const;

  static AnalysisRun decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisRun&) const = default;
};

// One item of a corpus, identified by its item key; run is none before any analysis.
struct CorpusMember {
  std::string itemKey{};
  std::string title{};
  std::string creators{};
  std::string year{};
  bool missing = false;
  bool queued = false;
  std::optional<AnalysisRun> run{};

  const std::string& id() const { return itemKey; }

  static CorpusMember decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CorpusMember&) const = default;
};

// One corpus with its members. totals holds the service's counts under its own names.
struct CorpusDetail {
  CorpusSummary corpus{};
  std::vector<CorpusMember> items{};
  std::map<std::string, std::int64_t> totals{};
  std::optional<std::vector<AnalysisRefusal>> refused{};

  static CorpusDetail decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// What an analysis of a corpus in one mode would cover and cost, as the service estimates it.
struct CorpusEstimate {
  // One member in the estimate. Its last two keys are snake case ("model_label",
  // "estimated_cost_usd"); camel-case spellings are not read.
  struct Item {
    std::string itemKey{};
    std::string title{};
    std::string status{};
    std::optional<std::string> reason{};
    std::optional<std::string> modelLabel{};
    std::optional<double> estimatedCostUSD{};

    const std::string& id() const { return itemKey; }

    static Item decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
  };

  std::vector<Item> items{};
  std::int64_t toRun = 0;
  double totalEstimatedCostUsd = 0;

  static CorpusEstimate decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The answer to starting an analysis; skipped is required.
struct CorpusAnalysisStarted {
  std::int64_t queued = 0;
  std::vector<AnalysisRefusal> skipped{};

  static CorpusAnalysisStarted decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

}  // namespace orvale::api
