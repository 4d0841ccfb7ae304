#pragma once

// One frame of a server-sent event stream read as its event name and its data.

#include <optional>
#include <string>
#include <string_view>

namespace orvale::api {

class SSEFrame {
 public:
  // "message" unless an "event:" line names another; the last such line wins.
  std::string event = "message";

  // The "data:" lines joined by LF, each without the one space that may follow the colon. The
  // frame holds its own copy: it stays valid whatever becomes of the text it was split from.
  std::string_view data() const { return data_; }

  // Lines end in LF, CR LF or CR; blank lines, comments (":") and unknown fields are skipped.
  // The event name is trimmed of spaces and tabs of every kind. None when no "data:" line is
  // present.
  static std::optional<SSEFrame> split(std::string_view frame);

  bool operator==(const SSEFrame&) const = default;

 private:
  std::string data_;
};

}  // namespace orvale::api
