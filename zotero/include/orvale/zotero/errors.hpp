#pragma once

#include <exception>
#include <string>

namespace orvale::zotero {

// The ZoteroLocal module's error; what() is a complete sentence for the user, in which a NUL of
// a name or text shows as U+FFFD rather than ending the sentence there.
class ZoteroLocalError : public std::exception {
 public:
  enum class Case { http, transport, decoding, missingFile, emptyFile, fileSystem };

  // The local API answered outside 2xx, or a download got no HTTP reply (status 0).
  static ZoteroLocalError http(int status);
  // Zotero could not be reached or a local step failed (a reply that is not HTTP, a zip).
  static ZoteroLocalError transport(std::string text);
  // A listing was JSON but not a list of objects; `what` names the listing.
  static ZoteroLocalError decoding(std::string what);
  // Reading an attachment's files or writing its archive failed on this computer (a full disk,
  // an unreadable folder); `text` is the system's description.
  static ZoteroLocalError fileSystem(std::string text);
  static ZoteroLocalError missingFile(std::string name);
  static ZoteroLocalError emptyFile(std::string name);

  Case kind() const { return kind_; }
  // http: the status; other cases 0.
  int status() const { return status_; }
  // The text the case carries (empty for http).
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  ZoteroLocalError(Case kind, int status, std::string detail, std::string description);
  Case kind_;
  int status_;
  std::string detail_;
  std::string description_;
};

}  // namespace orvale::zotero
