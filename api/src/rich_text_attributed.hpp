#pragma once

// The builder that turns sanitised rich text into attributed text while the XML parser walks it,
// open to its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markup_parser.hpp"
#include "orvale/api/rich_text.hpp"

namespace orvale::api::detail {

// Attributed text of already sanitised text.
AttributedText attributed(std::string_view text);

class AttributedBuilder final : public MarkupHandler {
 public:
  struct Frame {
    bool emphasis = false;
    bool strongEmphasis = false;
    int script = 0;  // 1 superscript, -1 subscript
    std::optional<std::string> link;
    bool block = false;  // ends with a line break
  };

  void elementStart(std::string_view name, const MarkupAttributes& attributes) override;
  void elementEnd(std::string_view name) override;
  void text(std::string_view text) override;

  // Adds a piece of text with the attributes of the open frames. A piece of white space only is
  // dropped at the start and right after a line break.
  void append(std::string_view piece);
  // A line break, unless the text is empty or already ends with one.
  void breakLine();

  // The result with trailing line breaks and spaces removed.
  AttributedText finished() &&;

 private:
  struct ListRecord {
    bool ordered = false;
    long count = 0;
  };

  bool endsWithLineBreak() const;

  AttributedText result_;
  std::vector<Frame> frames_;
  std::vector<ListRecord> lists_;
  int skipDepth_ = 0;
};

}  // namespace orvale::api::detail
