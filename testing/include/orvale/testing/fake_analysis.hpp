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
// Analysed items also have events (one dated by the item's year, placed at its first place, and
// one undated) that can be reviewed, place proposals from a small gazetteer (London, Paris,
// Turin) and links to them, a geography of the events (layers "events" and "undated"), markup and body text
// (the reading text's blocks joined by line breaks), and sections to promote.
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

  // A unit of an item that promotion offers. A catalogue record needs a date: promoting an
  // undated section with a catalogue reports a catalogue error for it.
  struct Section {
    std::string label;
    std::string date;
  };
  void addSections(const std::string& itemKey, std::vector<Section> sections);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
