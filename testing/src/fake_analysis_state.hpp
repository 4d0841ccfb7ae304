#pragma once

// The state of the fake corpus analysis and what its route files share.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_json_route.hpp"
#include "orvale/testing/fake_analysis.hpp"

namespace orvale::testkit {

struct FakeAnalysis::State {
  struct Item {
    std::string title;
    std::string year;
    std::vector<FakeAnalysis::Named> names;
  };
  struct Run {
    std::string id;
    int step = 0;  // 0 queued, 1 segmenting, 2 extracting, 3 done
  };
  struct Corpus {
    std::string connectionId;
    std::string name;
    std::string description;
    std::vector<std::string> itemKeys;
  };
  struct Entity {
    std::string name;
    std::string kind;
  };
  struct Mention {
    std::string id;
    std::string entityId;
    std::string itemKey;
    std::string nameAsWritten;
  };

  // An event found in an analysed item; an empty date makes it undated.
  struct Event {
    std::string itemKey{};
    std::string label{};
    std::string dateText{};
    std::string status = "active";
    std::string placeEntityId{};
    std::vector<std::string> participants{};  // entity ids
  };
  struct Promotion {
    std::string itemKey;  // the library item the unit became
  };

  std::mutex mutex;
  std::map<std::string, Item> items;
  std::map<std::string, Event> events;                                 // by id
  std::map<std::string, std::string> authorityLinks;                   // entity id to authority id
  std::map<std::string, std::vector<FakeAnalysis::Section>> sections;  // by item key
  std::map<std::string, Promotion> promotions;                         // by section (unit) id
  int lastEdit = 0;
  std::map<std::string, Run> runs;  // by item key
  std::map<std::string, Corpus> corpora;
  std::map<std::string, Entity> entities;  // found so far, by id
  std::vector<Mention> mentions;
  int lastId = 0;

  std::string newId(const std::string& prefix) { return prefix + "-" + std::to_string(++lastId); }
};

namespace fake_json::analysis {

using State = FakeAnalysis::State;
using AnalysisState = FakeAnalysis::State;
using AnalysisRoute = std::function<Response(const Request&, AnalysisState&)>;

std::string connectionOf(const Request& request);
// The corpus of `id` in the request's connection, or Refused 404.
AnalysisState::Corpus& corpusFor(AnalysisState& s, const std::string& id, const Request& request);
bool analysed(const AnalysisState& s, const std::string& itemKey);
Json unitJSON(const AnalysisState& s, const std::string& itemKey);
Json entityJSON(const AnalysisState& s, const std::string& id, const std::vector<std::string>& corpusItems = {});
Json mentionJSON(const AnalysisState& s, const AnalysisState::Mention& m, bool withUnit);

// The query item `name` as an integer; `fallback` when absent, Refused 400 when not a number.
std::int64_t analysisIntegerQuery(const Request& request, const std::string& name, std::int64_t fallback);
// An item's reading text as blocks whose inline spans nest three deep; each block's text is its
// spans' text run together.
Json readingBlocksJSON(const AnalysisState& s, const std::string& itemKey);
// Events, places, geography, markup, body text and promotion (fake_analysis_review.cpp).
void recordEvents(AnalysisState& s, const std::string& itemKey);
// A corpus view other than the findings' own ("events", "geography"); none when unknown.
std::optional<Response> corpusReviewView(const Request& request, AnalysisState& s, const std::string& id,
                                         const std::string& view);
// "/api/library/analysis/items/{key}/{what}" for events, markup, body text and promotion.
Response itemReviewRoute(const Request& request, AnalysisState& s, const std::string& key, const std::string& what);
Response lookupPlacesRoute(const Request& request, AnalysisState& s, const std::string& corpusId);
void installReviewRoutes(FakeService& service, const std::shared_ptr<State>& state);
// Reading documents and sequences (fake_analysis_reading.cpp).
void installReadingRoutes(FakeService& service, const std::shared_ptr<State>& state);

}  // namespace fake_json::analysis
}  // namespace orvale::testkit
