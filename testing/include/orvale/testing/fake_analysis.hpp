#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// The corpus analysis spoken by a FakeService: library items with the entities their text names,
// corpora of those items, analysis runs that advance one state (queued, segmenting, extracting,
// done) on every read of their corpus, each analysed item's unit, entities and mentions, the
// corpus views, merge proposals for entities of one kind that share a surname, and merging.
// Corpora belong to the connection they were created in (none: the connection "").
class FakeAnalysis {
 public:
  struct Named {
    std::string name;
    std::string kind = "person";
  };

  // Installs the endpoints on `service`; the handlers share the state, so this object may go
  // before the service does.
  explicit FakeAnalysis(FakeService& service);
  ~FakeAnalysis();
  FakeAnalysis(const FakeAnalysis&) = delete;
  FakeAnalysis& operator=(const FakeAnalysis&) = delete;

  // A library item; its one analysed unit is dated `year` and names `entities`. Items a corpus
  // holds without having been added here are missing and skipped by an analysis.
  void addItem(const std::string& itemKey, const std::string& title, const std::string& year,
               std::vector<Named> entities);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
