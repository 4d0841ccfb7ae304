#pragma once

// The citation a copy of transcribed text carries: the manuscript's reference, its pages or
// folios written compactly with ranges ("fos 1r–2r, p. 5"), and its link; and the label shown
// for a page image. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/transcription_models.hpp"

namespace orvale::api {

// One cited page as the caller knows it.
struct PageLocator {
  // As shown: a folio or page number with or without a prefix ("f. 12r", "pp. 7", "xiv").
  std::string label{};
  std::optional<std::int64_t> canvas{};
  // "folio", "leaf" or "signature" have a meaning; any other form is carried through; none: the
  // form is worked out from the label.
  std::optional<std::string> form{};
  // The numbering system the label belongs to.
  std::optional<std::string> systemKey{};

  bool operator==(const PageLocator&) const = default;
};

// The manuscript a copy comes from; empty members are left out of the citation.
struct ManuscriptReference {
  std::string title{};
  std::string repository{};
  std::string shelfmark{};
  std::string url{};

  bool operator==(const ManuscriptReference&) const = default;
};

struct TranscriptionCitation {
  // The pages in their order, duplicates dropped, consecutive ones of one kind written as
  // ranges with an en dash under "f."/"fos" or "p."/"pp."; labels that cannot be read (a
  // signature, "A2", a number too large) are written as they are, on their own.
  static std::string formatLocators(const std::vector<PageLocator>& locators);

  // The text trimmed, a blank line, "— " and the reference, the pages, and the link.
  static std::string copyWithReference(std::string_view text, const std::vector<PageLocator>& locators,
                                       const ManuscriptReference& reference);

  // The resolved label, else the label of the page (none: nullptr), else "Image " and the canvas
  // counted from 1. Labels are trimmed; blank ones do not count.
  static std::string pageLabel(const TranscriptionPage* page, std::int64_t canvas,
                               const std::optional<std::string>& resolved);
};

}  // namespace orvale::api
