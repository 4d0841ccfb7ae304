#pragma once

// The reading endpoints: one item's reading text by windows, and reading sequences chosen by an
// address. Both send the connection id as the last query item whenever one is given, an empty
// one too.

#include <cstdint>
#include <optional>
#include <string>

#include "orvale/api/reading_documents.hpp"
#include "orvale/api/reading_rules.hpp"
#include "orvale/api/reading_sequences.hpp"

namespace orvale::api {

class OrvaleClient;

class ReadingEndpoints {
 public:
  // One window of an item's reading text. The offset is raised to 0 and the limit kept within
  // 1…500; a unit is sent whenever given, a style only when not empty.
  ReadingDocument readingDocument(const std::string& itemKey, std::optional<std::int64_t> unit,
                                  const std::string& style, std::int64_t offset, std::int64_t limit,
                                  const std::optional<std::string>& connectionId = std::nullopt);

  // An address that names nothing to read (an item with an empty key, a selection whose keys
  // text is empty, a corpus without an id) and a selected key holding "," (the keys travel joined
  // by ",") are refused with InvalidRequestError before the token is asked. A library query may
  // be empty: it reads the whole library.
  ReadingSequence readingSequence(const ReadingAddress& address,
                                  const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
