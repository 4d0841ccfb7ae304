#pragma once

// A recording's transcript as the service keeps it: stretches of speech and descriptions of
// what is seen, with times in milliseconds from the start of the recording.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

struct TranscriptSegment {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  // What was said, or the description of what is seen.
  std::string text{};
  std::optional<std::string> speaker{};
  // "visual" for a described scene; anything else is speech.
  std::optional<std::string> kind{};
  std::optional<std::string> label{};

  // The identity in lists: the times and a hash of the text, stable within one run only.
  std::string id() const;
  bool isVisual() const { return kind == "visual"; }

  static TranscriptSegment decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptSegment&) const = default;
};

// Where to stream a recording from, for a limited time.
struct StreamURL {
  std::string url{};
  std::optional<std::string> original{};
  std::optional<std::string> poster{};
  // When the address stops working, as the service writes it.
  std::int64_t expiresAt = 0;
  // The service's report on its copy of the file, and the copy's error.
  std::optional<std::string> copy{};
  std::optional<std::string> copyError{};

  static StreamURL decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const StreamURL&) const = default;
};

// The state of an attachment's transcription job.
struct TranscriptJob {
  std::string state{};
  std::optional<std::string> error{};

  bool isActive() const { return state == "queued" || state == "claimed" || state == "retry_wait"; }
  bool failed() const { return state == "permanently_failed"; }

  static TranscriptJob decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptJob&) const = default;
};

// The speech-to-text provider a transcript came from.
struct Transcriber {
  std::string id{};
  std::string label{};
  std::string provider{};
  bool speakers = false;

  // The provider's display name; an unknown provider as it is.
  std::string providerName() const;

  static Transcriber decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const Transcriber&) const = default;
};

// The provider that described the visual scenes.
struct Describer {
  std::string id{};
  std::string label{};
  std::string provider{};

  std::string providerName() const;

  static Describer decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const Describer&) const = default;
};

// An attachment's transcript and the state of its job.
struct TranscriptReply {
  std::string attachmentKey{};
  TranscriptJob job{};
  bool available = false;
  std::optional<Transcriber> transcriber{};
  std::optional<Describer> describer{};
  std::optional<double> minutesLeft{};
  std::optional<std::int64_t> version{};
  std::optional<std::string> source{};
  std::optional<std::int64_t> pieces{};
  std::vector<std::string> speakers{};
  std::vector<TranscriptSegment> segments{};

  static TranscriptReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TranscriptReply&) const = default;
};

}  // namespace orvale::api
