#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// An in-memory catalogue spoken by a FakeService: repositories and nodes with their manuscripts,
// folios and captures, authorities, descriptions, library items, and references planned and
// applied. Each connection id has a catalogue of its own (no connection id is the catalogue "").
// Identifiers are UUID-shaped, as the service's are.
//
// References understand a small grammar: "Repository, [series, ...] shelfmark", parts separated by
// commas. The first part names a repository by title or reference code; each middle part a
// child node ("series"); the last the manuscript by shelfmark. Missing pieces are created.
class FakeCatalogue {
 public:
  // Installs the catalogue endpoints on `service`; the handlers share the catalogue's state, so
  // this object may go before the service does.
  explicit FakeCatalogue(FakeService& service);
  ~FakeCatalogue();
  FakeCatalogue(const FakeCatalogue&) = delete;
  FakeCatalogue& operator=(const FakeCatalogue&) = delete;

  // Seeding. Each returns the new identifier.
  std::string addRepository(const std::string& title, const std::string& referenceCode = "",
                            const std::string& connectionId = "");
  std::string addManuscript(const std::string& nodeId, const std::string& title, const std::string& shelfmark,
                            const std::string& connectionId = "");
  // Appends empty folios to a manuscript.
  std::vector<std::string> addFolios(const std::string& manuscriptId, int count, const std::string& connectionId = "");
  // A capture in the manuscript's pool (on no folio yet).
  std::string addCapture(const std::string& manuscriptId, const std::string& label,
                         const std::string& connectionId = "");

  // Inspection.
  std::size_t authorityCount(const std::string& connectionId = "") const;
  // The library item linked to a manuscript (empty when none); none for an unknown manuscript.
  std::optional<std::string> itemKeyOf(const std::string& manuscriptId, const std::string& connectionId = "") const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
