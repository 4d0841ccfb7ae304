#pragma once

// The material the service gathers for a passage being written: the node's plan notes, library
// works, research documents, passages and annotations, a work in focus and index counts; and the
// replies of the smaller research-note lookups. Keys are lowerCamelCase. Decoding is strict
// throughout: a required key missing or null, or any value of the wrong type, fails the whole
// reply; optional keys may be absent or null. Encoding leaves absent optional fields out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// A passage of text from a library item.
struct WritePassage {
  // A stretch within the passage; start and end are kept as the service sends them.
  struct Excerpt {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string text{};

    static Excerpt decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Excerpt&) const = default;
  };

  std::optional<Excerpt> excerpt{};
  std::string chunkId{};
  std::string itemKey{};
  std::string attachmentKey{};
  std::string title{};
  std::string creators{};  // one text, not a list
  std::optional<std::string> year{};
  std::optional<std::int64_t> page{};
  std::string pageLabel{};
  std::string text{};
  std::optional<std::string> section{};
  std::optional<double> score{};
  std::optional<std::vector<std::string>> reasons{};

  static WritePassage decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const WritePassage&) const = default;
};

// A library work. Unlike a passage's, its year is required; pinned is true, false or unknown.
struct WriteWork {
  std::string itemKey{};
  std::string title{};
  std::string creators{};
  std::string year{};
  std::optional<std::string> note{};
  std::optional<std::string> synopsis{};
  std::optional<bool> pinned{};

  static WriteWork decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const WriteWork&) const = default;
};

// A research document; its url is kept as text.
struct WriteResearchDocument {
  std::string id{};
  std::string title{};
  std::optional<std::string> kind{};
  std::optional<std::string> excerpt{};
  std::string url{};
  std::optional<std::string> itemKey{};
  std::optional<std::vector<std::string>> itemKeys{};

  static WriteResearchDocument decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const WriteResearchDocument&) const = default;
};

// The material for one passage, the reply of writeContext.
struct WriteContext {
  // What the material was gathered for.
  struct Context {
    std::string documentId{};
    std::string nodeId{};
    std::string title{};     // the node's
    std::string synopsis{};  // the node's
    std::string selection{};
    bool hasWriting = false;

    static Context decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Context&) const = default;
  };

  struct PlanNote {
    std::string id{};
    std::string text{};

    static PlanNote decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const PlanNote&) const = default;
  };

  // One work in focus with its passages and annotations.
  struct Focused {
    WriteWork work{};
    std::string relevance{};
    std::vector<WritePassage> passages{};
    std::vector<WritePassage> annotations{};

    static Focused decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Focused&) const = default;
  };

  // The index counts as the service reports them.
  struct Coverage {
    std::int64_t indexed = 0;
    std::int64_t indexable = 0;
    std::int64_t pending = 0;

    static Coverage decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Coverage&) const = default;
  };

  Context context{};
  std::vector<PlanNote> planNotes{};
  std::vector<WriteWork> works{};
  // None when the reply has no list, which differs from an empty list; each encodes as it came.
  std::optional<std::vector<WriteResearchDocument>> research{};
  std::vector<WritePassage> sectionPassages{};  // passages of the node's section
  std::vector<WritePassage> annotations{};
  std::vector<WritePassage> libraryPassages{};  // passages from the wider library
  std::optional<Focused> focused{};
  std::optional<Coverage> coverage{};

  static WriteContext decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const WriteContext&) const = default;
};

// The notes a lookup found, with the service's optional explanation.
struct WriteNotesSearch {
  std::vector<WritePassage> notes{};
  std::optional<std::string> reason{};

  static WriteNotesSearch decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const WriteNotesSearch&) const = default;
};

// What matches the text of a mention.
struct WriteMentions {
  std::vector<WriteWork> works{};
  std::vector<WritePassage> annotations{};
  std::vector<WriteResearchDocument> summaries{};

  static WriteMentions decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const WriteMentions&) const = default;
};

}  // namespace orvale::api
