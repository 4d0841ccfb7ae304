#pragma once

// An event-based reader of XML documents for the rich-text operations: element starts with their
// attributes, element ends and text, over libxml2's SAX interface. Element names arrive as written,
// prefix included (no namespace processing). Nothing is fetched, no entity is declared or
// substituted (a document cannot carry a DTD inside its root element, so a named reference other
// than the five predefined ones fails the parse) and nothing is repaired. Comments, CDATA sections
// and processing instructions are dropped.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::api::detail {

struct MarkupAttribute {
  std::string name;
  std::string value;  // references decoded by the parser
};
using MarkupAttributes = std::vector<MarkupAttribute>;

// The value of the attribute with exactly this name; none when it is missing.
std::optional<std::string_view> attributeValue(const MarkupAttributes& attributes, std::string_view name);

class MarkupHandler {
 public:
  virtual ~MarkupHandler() = default;
  virtual void elementStart(std::string_view name, const MarkupAttributes& attributes) = 0;
  virtual void elementEnd(std::string_view name) = 0;
  // The whole character data between two markup events, however the parser split it.
  virtual void text(std::string_view text) = 0;
};

// Feeds a document in pieces of any size. Events reach the handler as they are parsed, so a
// handler must discard its work when finish() reports the document not well-formed.
class MarkupParser {
 public:
  explicit MarkupParser(MarkupHandler& handler);
  ~MarkupParser();
  MarkupParser(const MarkupParser&) = delete;
  MarkupParser& operator=(const MarkupParser&) = delete;

  void feed(std::string_view bytes);
  // Whether the whole document was well-formed, within the parser's limits on nesting depth and
  // text size.
  bool finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The document parsed whole; whether it was well-formed.
bool parseMarkup(std::string_view document, MarkupHandler& handler);

}  // namespace orvale::api::detail
