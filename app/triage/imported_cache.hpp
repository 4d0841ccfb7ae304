#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/base/logger.hpp"

namespace orvale::app {

// The record of the photographs this installation has sent, one JSON file per connection: the
// digests of their bytes and their local identifiers. Nothing is ever removed from it. Every
// operation reads the file afresh; merges of one process run one at a time, so overlapping runs
// lose no entries. Operations block on the disk: call them off the main thread.
//
// A merge appends its entries to a journal beside the record ("<record name>.journal", one
// record-shaped JSON object per line) and has them on the disk before it returns: rewriting a
// record of a hundred thousand photographs whole would cost more than a batch's upload. Readings
// join the journal to the record, and fold() writes them into the record and removes the journal.
class ImportedCache {
 public:
  // The content of one record file: {"sha256s":[...],"localIdentifiers":[...]}.
  struct Entry {
    std::set<std::string> sha256s;
    std::set<std::string> localIdentifiers;
    bool operator==(const Entry&) const = default;
  };

  struct Options {
    // Created (mode 0700, parents as needed) when the handle is made; see defaultDirectory().
    std::filesystem::path directory = defaultDirectory();
    // Where the renaming aside of an unusable record is logged (category "triage").
    std::shared_ptr<base::LogSink> log = nullptr;
    // Test seam: called with the temporary file of a merge once it is written, before it
    // replaces the record.
    std::function<void(const std::filesystem::path&)> beforeRename = nullptr;
    // Test seam: opens the record file for reading (a descriptor, or -1 with errno set).
    std::function<int(const std::filesystem::path&)> openRecord = nullptr;
    // What the files are, as the log names them before a file's path.
    std::string title = "The imported-photograph record";
    // Whether merges go into a journal beside each file, and readings look for one.
    bool journal = true;
  };

  static constexpr std::string_view kLogCategory = "triage";
  // The longest record file name, in bytes.
  static constexpr std::size_t kLongestFileName = 200;

  // Creates the folder; a failure to create it is ignored (merges then fail silently).
  ImportedCache();
  explicit ImportedCache(Options options);

  // $XDG_DATA_HOME/orvale/imported
  static std::filesystem::path defaultDirectory();

  // The record file's name for a connection id: "default.json" for the empty id; the id itself
  // when it holds only [A-Za-z0-9._-]; otherwise every other byte spelled "%XX". A name longer
  // than kLongestFileName keeps a prefix followed by "~" and the SHA-256 of the whole name. No
  // name holds "/" or NUL, is "." or "..", or equals the name of another id.
  static std::string fileName(std::string_view connectionId);

  const Options& options() const { return options_; }
  const std::filesystem::path& directory() const { return options_.directory; }
  std::filesystem::path fileURL(std::string_view connectionId) const { return directory() / fileName(connectionId); }

  // Whether a record can be written now: the folder exists (made when missing) and takes a new
  // file. Blocks on the disk.
  bool writable() const;

  // What reading a record file found. unreadable: the bytes could not be had just now (too many
  // open files, an I/O error, no permission), which says nothing about the record; corrupt: they
  // were read and are no record, or what stands in the file's place is no file to read (a link,
  // a folder).
  enum class FileState { missing, usable, unreadable, corrupt };
  struct Reading {
    FileState state = FileState::missing;
    Entry entry;          // the record's when usable, and the journal's entries
    std::string problem;  // for the log when unreadable or corrupt
    // corrupt: some of its lines are no entries (a write cut short), the others are in `entry`;
    // unreadable: none of its entries are.
    FileState journal = FileState::missing;
    std::string journalProblem;
  };
  // The record file joined with its journal; missing when neither exists, usable when the record
  // is missing and the journal is not.
  Reading readFile(std::string_view connectionId) const;

  // The connection's record; empty when the file is unreadable, the journal's entries alone when
  // it is undecodable.
  Entry read(std::string_view connectionId) const;
  // Whether the connection's record and its journal can be read now (missing or damaged ones can:
  // what is known of them is known). Blocks on the disk.
  bool readable(std::string_view connectionId) const;

  // The connection's journal of merges.
  std::filesystem::path journalURL(std::string_view connectionId) const;
  // Writes the journal's entries into the record (whole, atomically) and removes the journal, or
  // sets it aside beside a corrupt record when some of its lines were no entries. Writes nothing
  // while either file cannot be read now. Returns the reading it folded (as readFile gives it).
  Reading fold(std::string_view connectionId) const;

  // The entries a change starts from: the file's, or none when it is missing or was corrupt (then
  // renamed aside as "<name>.corrupt-<UTC time>" and logged). None at all (logged) when the file
  // cannot be read now: written then, it would hold only the change. Callers serialise changes.
  std::optional<Entry> readForChange(std::string_view connectionId) const;
  // Writes the entry whole, atomically (mode 0600), making the folder when it was removed since
  // the handle was made; false (logged) when it was not written or holds text that is not UTF-8.
  bool replace(std::string_view connectionId, const Entry& entry) const;

  // Adds the digests and identifiers to the connection's journal (mode 0600), on the disk when
  // it returns. When the journal cannot take them, the record is written whole, atomically
  // (mode 0600): a record whose bytes were read but do not decode (or a link or folder in its
  // place) is first renamed aside as "<name>.corrupt-<UTC time>" and logged; one that cannot be
  // read now (EMFILE, EIO, EACCES) is left alone and nothing is written. Never fails: when the
  // record cannot be written it stays as it was on disk (logged).
  void merge(std::string_view connectionId, const std::vector<std::string>& sha256s,
             const std::vector<std::string>& localIdentifiers) const;

  // The record file's JSON. Decoding needs both keys with arrays of strings and ignores other
  // keys; repeated elements collapse. Encoding fails (none) on text that is not UTF-8.
  static std::optional<Entry> decode(std::string_view json);
  static std::optional<std::string> encode(const Entry& entry);
  // A journal: one record-shaped object a line. Lines that are none (cut short, damaged) are
  // passed over and make it damaged; empty lines are nothing.
  struct JournalReading {
    Entry entry;
    bool damaged = false;
  };
  static JournalReading decodeJournal(std::string_view bytes);

 private:
  // The file as the log names it.
  std::string named(const std::filesystem::path& file) const;
  // Renames an unusable file aside as "<name>.corrupt-<UTC time>", and logs it.
  void setAside(const std::filesystem::path& file, const std::string& problem) const;
  // The journal's entries and state, into `reading`.
  void readJournal(std::string_view connectionId, Reading& reading) const;
  // Appends one line to the journal and has it on the disk; false when it could not.
  bool appendToJournal(std::string_view connectionId, const std::vector<std::string>& sha256s,
                       const std::vector<std::string>& localIdentifiers) const;

  Options options_;
  base::Logger logger_;
};

}  // namespace orvale::app
