/*
 * Checks ImportedCache, which keeps per-id records of imported digests and local identifiers in a
 * folder: fileName maps an id to a file name inside it, merge appends entries to a journal beside
 * the record, fold writes record plus journal into a new record and removes the journal, and read
 * combines both. Options inject a log, a beforeRename hook and an openRecord function so the tests
 * can make writes fail or make opens fail with chosen errno values. Damaged bytes are set aside as
 * files named with a .corrupt- suffix; files that cannot be read just now are left as they are.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.hpp"
#include "triage/imported_cache.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;
using Entry = ImportedCache::Entry;

// Plants a file's exact bytes, standing for what another writer left in the folder.
void importedWrite(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

mode_t importedMode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Keeps the permission and special bits only, so the file type does not get in the way of
  // comparing with 0700 or 0600.
  return info.st_mode & 07777;
}

// The folder lies three levels below the temporary folder and is never made by the tests
// themselves; they write into it right after building the cache, so the cache's constructor makes
// it.
struct ImportedCacheHarness {
  testkit::TempFolder temp;
  std::shared_ptr<base::RecordingLogSink> log = std::make_shared<base::RecordingLogSink>();
  fs::path folder = temp.path() / "data" / "orvale" / "imported";
  ImportedCache cache{{.directory = folder, .log = log, .beforeRename = nullptr}};
};

TEST(ImportedCacheNames, EveryIdGetsItsOwnNameInsideTheFolder) {
  const std::string longId(300, 'a');
  // These two ids are longer than 200 characters and differ only at position 210, so their names
  // must still differ after any shortening, which the count of distinct names below checks.
  const std::string longTwin = std::string(210, 'b') + "1" + std::string(50, 'c');
  const std::string longTwin2 = std::string(210, 'b') + "2" + std::string(50, 'c');
  struct Case {
    std::string id;
    std::string expected;  // empty: only checked for safety and distinctness
  };
  const std::vector<Case> cases = {
      {"", "default.json"},
      {"4F1C2B0A-9D3E-4B7A-8C61-0123456789AB", "4F1C2B0A-9D3E-4B7A-8C61-0123456789AB.json"},
      {"proj_1.x-y", "proj_1.x-y.json"},
      {"default", "default.json"},
      {"../evil", "..%2Fevil.json"},
      {"a/b", "a%2Fb.json"},
      {std::string("nul\0id", 6), "nul%00id.json"},
      {"é", "%C3%A9.json"},
      {"%41", "%2541.json"},
      {"A", "A.json"},
      {".", "..json"},
      {"..", "...json"},
      {longId, ""},
      {longTwin, ""},
      {longTwin2, ""},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    const std::string name = ImportedCache::fileName(c.id);
    SCOPED_TRACE(c.id);
    if (!c.expected.empty()) {
      EXPECT_EQ(name, c.expected);
    }
    // Each name, expected or not, must fit the length limit, hold no slash or NUL, and not be a
    // dot entry.
    EXPECT_LE(name.size(), ImportedCache::kLongestFileName);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\0'), std::string::npos);
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    // Joining the name under a folder must leave that folder as its parent, so no id reaches
    // outside the record folder.
    EXPECT_EQ((fs::path("/records") / name).parent_path(), fs::path("/records"));
    // Ids longer than 200 characters must come out with a '~' in their names.
    if (c.id.size() > 200) {
      EXPECT_NE(name.find('~'), std::string::npos);
    }
    names.insert(name);
  }
  // "" and "default" share a file by design; every other id has its own.
  EXPECT_EQ(names.size(), cases.size() - 1);
}

TEST(ImportedCacheMerge, FirstMergeMakesAPrivateFileWithExactlyTheGivenEntries) {
  ImportedCacheHarness h;
  // Right after the cache is built, its folder already exists and is private to the owner.
  EXPECT_EQ(importedMode(h.folder), 0700u);
  // "aa" is given twice but is kept once.
  h.cache.merge("conn", {"aa", "bb", "aa"}, {"roll/1.jpg"});
  const fs::path file = h.folder / "conn.json";
  const fs::path journal = h.folder / "conn.json.journal";
  // The journal exists after the merge and before any fold; the record file is checked only once
  // the fold below has written it.
  EXPECT_EQ(importedMode(journal), 0600u);
  EXPECT_EQ(h.cache.read("conn"), (Entry{{"aa", "bb"}, {"roll/1.jpg"}}));
  EXPECT_EQ(h.cache.fold("conn").entry, (Entry{{"aa", "bb"}, {"roll/1.jpg"}}));
  EXPECT_EQ(importedMode(file), 0600u);
  // The record bytes are exact: compact JSON, digests before identifiers, each list without
  // duplicates.
  EXPECT_EQ(testkit::fileBytes(file), R"({"sha256s":["aa","bb"],"localIdentifiers":["roll/1.jpg"]})");
  // The fold removed the journal once its entries were in the record.
  EXPECT_FALSE(fs::exists(journal));

  h.cache.merge("conn", {"bb", "cc"}, {"roll/1.jpg", "roll/2.jpg"});
  // The second merge adds to the first: "bb" and "roll/1.jpg" are not repeated and "cc" and
  // "roll/2.jpg" are added, so there are three digests and two identifiers.
  EXPECT_EQ(h.cache.read("conn"), (Entry{{"aa", "bb", "cc"}, {"roll/1.jpg", "roll/2.jpg"}}));
  EXPECT_EQ(h.cache.read("other"), Entry{});
  // The empty id lands in default.json, as fileName maps it.
  h.cache.merge("", {"dd"}, {});
  h.cache.fold("");
  EXPECT_TRUE(fs::exists(h.folder / "default.json"));

  // The whole data folder removed while the handle lives: the next merge makes it again.
  fs::remove_all(h.temp.path() / "data");
  h.cache.merge("conn", {"ee"}, {});
  EXPECT_EQ(h.cache.read("conn"), (Entry{{"ee"}, {}}));
  // The recreated folder gets the same private mode as the first one.
  EXPECT_EQ(importedMode(h.folder), 0700u);
}

TEST(ImportedCacheMerge, ReadsWhatOthersWroteWhateverTheirOrderAndSpelling) {
  ImportedCacheHarness h;
  // Keys come in another order, an unknown key holds a nested "sha256s" that must not count,
  // "a\/b" is an escaped spelling of "a/b", and a digest is repeated.
  importedWrite(h.folder / "c.json",
                R"( {"extra": {"sha256s": 5, "x": [1, {"y": null}]}, "localIdentifiers": ["a\/b", "a/b", "\u00e9"],)"
                R"( "sha256s": ["ff", "ee", "ff"]} )");
  // The lists come back sorted and without duplicates: ff, ee, ff gives ee, ff, and both spellings
  // of a/b give one identifier.
  EXPECT_EQ(h.cache.read("c"), (Entry{{"ee", "ff"}, {"a/b", "é"}}));
}

TEST(ImportedCacheMerge, UnusableRecordsReadAsEmpty) {
  const std::vector<std::string> unusable = {
      R"({"sha256s":["aa"]})",                             // no localIdentifiers
      R"({"localIdentifiers":[]})",                        // no sha256s
      R"({"sha256s":["aa",1],"localIdentifiers":[]})",     // a number among the digests
      R"({"sha256s":"aa","localIdentifiers":[]})",         // not an array
      R"({"sha256s":[["aa"]],"localIdentifiers":[]})",     // nested
      R"({"sha256s":[null],"localIdentifiers":[]})",       // null element
      R"([{"sha256s":[],"localIdentifiers":[]}])",         // not an object
      R"({"sha256s":[],"localIdentifiers":[]} trailing)",  // more after the value
      "{\"sha256s\":[\"\xff\"],\"localIdentifiers\":[]}",  // not UTF-8
      "",
  };
  for (const auto& text : unusable) {
    SCOPED_TRACE(text);
    // decode gives nullopt when either list is missing, holds anything but strings, is not an
    // array, is followed by more text, is not UTF-8, or when there is no text at all.
    EXPECT_EQ(ImportedCache::decode(text), std::nullopt);
  }
  ImportedCacheHarness h;
  importedWrite(h.folder / "c.json", unusable.front());
  // The cache reads an unusable record as empty, but reading alone does not move or rewrite it.
  EXPECT_EQ(h.cache.read("c"), Entry{});
  EXPECT_TRUE(fs::exists(h.folder / "c.json"));  // reading leaves it alone
}

TEST(ImportedCacheMerge, ACorruptRecordIsKeptAsideByteForByteBeforeItIsReplaced) {
  ImportedCacheHarness h;
  const std::string corrupt = "{\"sha256s\":[\"aa\"],\"localIdentifiers\":[\x01\x02 oops";
  importedWrite(h.folder / "c.json", corrupt);
  // The record's bytes do not decode, so the merged entries become the whole new record.
  h.cache.merge("c", {"bb"}, {"x.jpg"});
  EXPECT_EQ(h.cache.read("c"), (Entry{{"bb"}, {"x.jpg"}}));
  h.cache.fold("c");
  EXPECT_EQ(h.cache.read("c"), (Entry{{"bb"}, {"x.jpg"}}));

  std::vector<fs::path> aside;
  for (const auto& item : fs::directory_iterator(h.folder))
    if (item.path().filename().string().starts_with("c.json.corrupt-")) aside.push_back(item.path());
  ASSERT_EQ(aside.size(), 1u);
  // The set-aside copy holds exactly the corrupt bytes.
  EXPECT_EQ(testkit::fileBytes(aside.front()), corrupt);
  const auto lines = h.log->linesIn("triage");
  ASSERT_EQ(lines.size(), 1u);
  // One log line names the set-aside file, so it can be found from the log.
  EXPECT_NE(lines.front().message.find(aside.front().filename().string()), std::string::npos);

  // A second corrupt record in the same second does not overwrite the first one set aside.
  importedWrite(h.folder / "c.json", "garbage");
  h.cache.merge("c", {"cc"}, {});
  h.cache.fold("c");
  int kept = 0;
  for (const auto& item : fs::directory_iterator(h.folder))
    kept += item.path().filename().string().starts_with("c.json.corrupt-");
  // Each corrupt record gets its own set-aside file, even when two happen close together.
  EXPECT_EQ(kept, 2);
}

// Only bytes that were read and do not decode make a record corrupt: a record that cannot be
// opened or read just now is neither set aside nor replaced by one holding only the new entries.
TEST(ImportedCacheMerge, ARecordThatCannotBeReadNowIsLeftAlone) {
  // An opener that fails without opening anything and sets errno to the given value.
  const auto failingOpen = [](int error) {
    return [error](const fs::path&) {
      errno = error;
      return -1;
    };
  };
  const struct {
    const char* name;
    std::function<int(const fs::path&)> open;
  } cases[] = {
      {"too many open files", failingOpen(EMFILE)},
      {"I/O error", failingOpen(EIO)},
      {"permission denied", failingOpen(EACCES)},
      // Opened, but its bytes cannot be read.
      {"read fails", [](const fs::path& file) { return ::open(file.c_str(), O_WRONLY | O_CLOEXEC); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh folder with a good record holding aa and a.jpg.
    ImportedCacheHarness h;
    h.cache.merge("c", {"aa"}, {"a.jpg"});
    h.cache.fold("c");
    const std::string before = testkit::fileBytes(h.folder / "c.json");
    // A second handle on the same folder and log, differing only in how it opens files.
    ImportedCache hindered({.directory = h.folder, .log = h.log, .beforeRename = nullptr, .openRecord = c.open});
    // The record cannot be read just now, so this handle reads nothing from it.
    EXPECT_EQ(hindered.read("c"), Entry{});
    // A merge reads nothing: it goes into the journal, which is not folded into an empty record.
    hindered.merge("c", {"bb"}, {"b.jpg"});
    // The fold finds the record unreadable and reports that instead of folding the journal into an
    // empty record.
    EXPECT_EQ(hindered.fold("c").state, ImportedCache::FileState::unreadable);
    EXPECT_EQ(testkit::fileBytes(h.folder / "c.json"), before);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(h.folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the record and the journal are left: nothing was set aside and no temporary file
    // remains.
    EXPECT_EQ(names, (std::vector<std::string>{"c.json", "c.json.journal"}));
    EXPECT_FALSE(h.log->linesIn("triage").empty());
    // Once the record can be read again, it holds everything.
    EXPECT_EQ(h.cache.read("c"), (Entry{{"aa", "bb"}, {"a.jpg", "b.jpg"}}));
    h.cache.fold("c");
    EXPECT_EQ(testkit::fileBytes(h.folder / "c.json"),
              R"({"sha256s":["aa","bb"],"localIdentifiers":["a.jpg","b.jpg"]})");
  }
}

// Only a file whose bytes cannot be had now leaves what the record holds unknown: one that is
// missing holds nothing, and damaged bytes are as much as can ever be known of it.
TEST(ImportedCacheRead, ReadableUnlessTheRecordOrItsJournalCannotBeReadNow) {
  // Applies the hindrance only to the file with the given name and opens every other file
  // normally, without following links.
  const auto hindering = [](const char* name, std::function<int(const fs::path&)> hinder) {
    return [name, hinder](const fs::path& file) {
      return file.filename() == name ? hinder(file) : ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    };
  };
  const auto failing = [](int error) {
    return [error](const fs::path&) {
      errno = error;
      return -1;
    };
  };
  // Opens the file, but reads from it then fail.
  const auto writeOnly = [](const fs::path& file) { return ::open(file.c_str(), O_WRONLY | O_CLOEXEC); };
  const struct {
    const char* name;
    const char* record;   // the record's bytes; none: no record
    const char* journal;  // the journal's bytes; none: no journal
    std::function<int(const fs::path&)> open;
    bool readable;
  } cases[] = {
      {"neither", nullptr, nullptr, nullptr, true},
      {"record and journal", R"({"sha256s":[],"localIdentifiers":["a"]})",
       "{\"sha256s\":[],\"localIdentifiers\":[\"b\"]}\n", nullptr, true},
      {"damaged record", "{\"sha256s\":[", nullptr, nullptr, true},
      {"journal cut short", nullptr, "{\"sha256s\":[],\"local", nullptr, true},
      {"record: I/O error", "{}", nullptr, hindering("c.json", failing(EIO)), false},
      {"record: read fails", "{}", nullptr, hindering("c.json", writeOnly), false},
      {"journal: I/O error", nullptr, "\n", hindering("c.json.journal", failing(EIO)), false},
      {"journal: permission denied", "{}", "\n", hindering("c.json.journal", failing(EACCES)), false},
      {"journal: read fails", "{}", "\n", hindering("c.json.journal", writeOnly), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedCacheHarness h;
    if (c.record) importedWrite(h.folder / "c.json", c.record);
    if (c.journal) importedWrite(h.folder / "c.json.journal", c.journal);
    const ImportedCache reader({.directory = h.folder, .log = h.log, .beforeRename = nullptr, .openRecord = c.open});
    // readable is false only when the record or the journal cannot be opened or read just now.
    EXPECT_EQ(reader.readable("c"), c.readable);
  }
}

// Run as root, modes stop nothing: what makes a folder unwritable here fails for everyone.
TEST(ImportedCacheMerge, WritableOnlyWhereARecordCanBeMade) {
  testkit::TempFolder temp;
  std::ofstream(temp.path() / "file") << "not a folder";
  const struct {
    const char* name;
    fs::path folder;
    bool writable;
  } cases[] = {
      {"made when missing", temp.path() / "data" / "orvale" / "imported", true},
      {"parent is a file", temp.path() / "file" / "imported", false},
      {"folder is a file", temp.path() / "file", false},
  };
  for (const auto& c : cases) {
    // Only the folder is given; the other options keep their defaults.
    ImportedCache cache({.directory = c.folder});
    // writable is true when the folder exists or can be made, and false when a file is at the
    // folder's path or at its parent's.
    EXPECT_EQ(cache.writable(), c.writable) << c.name;
  }
  // The check leaves nothing behind.
  EXPECT_TRUE(fs::is_empty(temp.path() / "data" / "orvale" / "imported"));
}

TEST(ImportedCacheMerge, ALinkInTheRecordsPlaceIsSetAsideNeverFollowed) {
  ImportedCacheHarness h;
  const fs::path elsewhere = h.temp.path() / "elsewhere.json";
  importedWrite(elsewhere, R"({"sha256s":["aa"],"localIdentifiers":[]})");
  fs::create_symlink(elsewhere, h.folder / "c.json");
  // The link is not followed, so the record reads as empty and the link's target does not count.
  EXPECT_EQ(h.cache.read("c"), Entry{});
  h.cache.merge("c", {"bb"}, {});
  EXPECT_EQ(h.cache.read("c"), (Entry{{"bb"}, {}}));
  h.cache.fold("c");
  EXPECT_EQ(h.cache.read("c"), (Entry{{"bb"}, {}}));
  // After the fold, a regular file stands where the link was, and the target keeps its bytes.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(h.folder / "c.json")));
  EXPECT_EQ(testkit::fileBytes(elsewhere), R"({"sha256s":["aa"],"localIdentifiers":[]})");
}

TEST(ImportedCacheMerge, AFailedWriteLeavesTheOldRecord) {
  ImportedCacheHarness h;
  h.cache.merge("c", {"aa"}, {"a.jpg"});
  h.cache.fold("c");
  const std::string before = testkit::fileBytes(h.folder / "c.json");
  // Every rename by this handle throws, as a full disk would make it fail.
  ImportedCache failing({.directory = h.folder, .log = h.log, .beforeRename = [](const fs::path&) {
                           throw std::runtime_error("disk full");
                         }});
  failing.merge("c", {"bb"}, {"b.jpg"});
  failing.fold("c");
  EXPECT_EQ(testkit::fileBytes(h.folder / "c.json"), before);
  int files = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(h.folder)) ++files;
  // The old record and the journal are all that is left.
  EXPECT_EQ(files, 2);  // the journal kept, no temporary file left behind
  EXPECT_FALSE(h.log->linesIn("triage").empty());
  // The failing handle's merge got into the journal, so the normal handle reads it together with
  // the old record.
  EXPECT_EQ(h.cache.read("c"), (Entry{{"aa", "bb"}, {"a.jpg", "b.jpg"}}));
}

TEST(ImportedCacheMerge, TextThatIsNotUTF8IsNeverWritten) {
  ImportedCacheHarness h;
  h.cache.merge("c", {"aa"}, {});
  h.cache.merge("c", {"bb"}, {"bad\xff"});
  // The whole second merge is dropped, its good digest "bb" along with the identifier that is not
  // UTF-8.
  EXPECT_EQ(h.cache.read("c"), (Entry{{"aa"}, {}}));
}

TEST(ImportedCacheMerge, MergesFromSeveralThreadsLoseNothing) {
  ImportedCacheHarness h;
  constexpr int kThreads = 4;
  constexpr int kMerges = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own handle, as overlapping runs do.
      ImportedCache cache({.directory = h.folder, .log = nullptr, .beforeRename = nullptr});
      for (int m = 0; m < kMerges; ++m) {
        const std::string id = std::to_string(t) + "-" + std::to_string(m);
        // Ids are unique to each thread and merge, so every entry must come through once: 4
        // threads times 25 merges gives 100 of each.
        cache.merge("shared", {"d" + id}, {"p" + id});
      }
    });
  for (auto& thread : threads) thread.join();
  const Entry entry = h.cache.read("shared");
  EXPECT_EQ(entry.sha256s.size(), std::size_t{kThreads * kMerges});
  EXPECT_EQ(entry.localIdentifiers.size(), std::size_t{kThreads * kMerges});
}

// Full paths of the entries in the folder whose file names begin with the prefix.
std::vector<std::string> setAsideIn(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> aside;
  for (const auto& item : fs::directory_iterator(folder))
    if (item.path().filename().string().starts_with(prefix)) aside.push_back(item.path().string());
  return aside;
}

// A kill can cut a journal's last line short; the disk can damage any. No line costs another
// line, or the record: the fold keeps a damaged journal aside instead of removing it.
TEST(ImportedCacheJournal, ALineCutShortOrDamagedCostsOnlyItself) {
  const std::string complete = R"({"sha256s":["dd"],"localIdentifiers":[]})";
  const struct {
    const char* name;
    std::string written;  // after the first journal line
    bool beforeLastMerge;
    bool damaged;
    Entry expected;
  } cases[] = {
      {"a line cut short, then a merge", R"({"sha256s":["zz"],"localIdentifiers":[)", true, true,
       Entry{{"aa", "bb", "cc"}, {"a.jpg", "b.jpg", "c.jpg"}}},
      {"a line cut short at the end", R"({"sha256s":["zz"],"loc)", false, true,
       Entry{{"aa", "bb", "cc"}, {"a.jpg", "b.jpg", "c.jpg"}}},
      {"bytes that are no line between lines", "\x01\x02garbage\n", true, true,
       Entry{{"aa", "bb", "cc"}, {"a.jpg", "b.jpg", "c.jpg"}}},
      {"a whole line whose newline was cut off", complete, true, false,
       Entry{{"aa", "bb", "cc", "dd"}, {"a.jpg", "b.jpg", "c.jpg"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedCacheHarness h;
    h.cache.merge("c", {"aa"}, {"a.jpg"});
    // The record now holds aa and a.jpg, and the merge of bb below goes into a new journal.
    h.cache.fold("c");
    h.cache.merge("c", {"bb"}, {"b.jpg"});
    const fs::path journal = h.folder / "c.json.journal";
    // In the at-the-end case, cc is merged before the bad bytes are added, so the cut-short text
    // is the journal's last line.
    if (!c.beforeLastMerge) h.cache.merge("c", {"cc"}, {"c.jpg"});
    std::ofstream(journal, std::ios::binary | std::ios::app) << c.written;
    if (c.beforeLastMerge) h.cache.merge("c", {"cc"}, {"c.jpg"});
    // Kept before reading, because the fold below removes the journal.
    const std::string journalBytes = testkit::fileBytes(journal);

    EXPECT_EQ(h.cache.read("c"), c.expected);
    EXPECT_EQ(h.cache.fold("c").entry, c.expected);
    // read, the fold's result and the record written by the fold must all agree.
    EXPECT_EQ(ImportedCache::decode(testkit::fileBytes(h.folder / "c.json")), c.expected);
    EXPECT_FALSE(fs::exists(journal));
    const auto aside = setAsideIn(h.folder, "c.json.journal.corrupt-");
    // Only damaged bytes are set aside; a complete line that only lost its newline, with the next
    // merge after it, reads as its own entry, so dd is kept and nothing is set aside.
    ASSERT_EQ(aside.size(), c.damaged ? 1u : 0u);
    if (c.damaged) {
      // The set-aside copy is the journal as it was before the fold.
      EXPECT_EQ(testkit::fileBytes(aside.front()), journalBytes);
    }
  }
}

// While the journal cannot be read, its entries are unknown: readings go by the record alone,
// and neither file is rewritten or removed; merges still go into the journal.
TEST(ImportedCacheJournal, AJournalThatCannotBeReadNowIsNeverFoldedAway) {
  ImportedCacheHarness h;
  h.cache.merge("c", {"aa"}, {"a.jpg"});
  h.cache.fold("c");
  h.cache.merge("c", {"bb"}, {"b.jpg"});
  const fs::path record = h.folder / "c.json";
  const fs::path journal = h.folder / "c.json.journal";
  const std::string recordBytes = testkit::fileBytes(record);
  // Only opens of the journal fail, with EMFILE; the record opens normally.
  ImportedCache hindered({.directory = h.folder, .log = h.log, .openRecord = [](const fs::path& file) {
                            if (file.extension() == ".journal") {
                              errno = EMFILE;
                              return -1;
                            }
                            return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                          }});
  // The journal cannot be read, so the reading comes from the record alone.
  EXPECT_EQ(hindered.read("c"), (Entry{{"aa"}, {"a.jpg"}}));
  // The merge still appends to the journal, even though this handle cannot open the journal to
  // read it.
  hindered.merge("c", {"cc"}, {"c.jpg"});
  const std::string journalBytes = testkit::fileBytes(journal);
  // The fold reports the journal as unreadable and rewrites and removes nothing.
  EXPECT_EQ(hindered.fold("c").journal, ImportedCache::FileState::unreadable);
  EXPECT_EQ(testkit::fileBytes(record), recordBytes);
  EXPECT_EQ(testkit::fileBytes(journal), journalBytes);
  const auto lines = h.log->linesIn("triage");
  ASSERT_FALSE(lines.empty());
  // The last log line names the journal's path.
  EXPECT_NE(lines.back().message.find(journal.string()), std::string::npos) << lines.back().message;

  const Entry all{{"aa", "bb", "cc"}, {"a.jpg", "b.jpg", "c.jpg"}};
  // The normal handle reads all three merges from the record and the journal.
  EXPECT_EQ(h.cache.read("c"), all);
  h.cache.fold("c");
  EXPECT_EQ(ImportedCache::decode(testkit::fileBytes(record)), all);
}

// A fold writes the record and then removes the journal; a reading meanwhile (the window's,
// while a run ends) finds every entry in one or the other.
TEST(ImportedCacheJournal, AReadingDuringAFoldMissesNoEntry) {
  ImportedCacheHarness h;
  h.cache.merge("c", {"aa"}, {"a.jpg"});
  h.cache.fold("c");
  h.cache.merge("c", {"bb"}, {"b.jpg"});
  int folds = 0;
  const ImportedCache reader({.directory = h.folder, .openRecord = [&](const fs::path& file) {
                                // The fold runs between this reading's opens of the two files.
                                if (folds++ == 1) h.cache.fold("c");
                                return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                              }});
  // Even with the fold running in between, the reading sees both merges.
  EXPECT_EQ(reader.read("c"), (Entry{{"aa", "bb"}, {"a.jpg", "b.jpg"}}));
  EXPECT_FALSE(fs::exists(h.folder / "c.json.journal"));
}

// Where the journal cannot be written, a merge writes the record whole, as it always could.
TEST(ImportedCacheJournal, AMergeTheJournalCannotTakeGoesIntoTheRecord) {
  ImportedCacheHarness h;
  h.cache.merge("c", {"aa"}, {"a.jpg"});
  h.cache.fold("c");
  // A folder at the journal's path, so no journal can be written.
  fs::create_directory(h.folder / "c.json.journal");
  h.cache.merge("c", {"bb"}, {"b.jpg"});
  const Entry both{{"aa", "bb"}, {"a.jpg", "b.jpg"}};
  // The merge wrote the whole record with the new entries added.
  EXPECT_EQ(ImportedCache::decode(testkit::fileBytes(h.folder / "c.json")), both);
  EXPECT_EQ(h.cache.fold("c").entry, both);
  // The fold set the folder at the journal's path aside as a damaged journal, which clears the
  // path.
  EXPECT_EQ(setAsideIn(h.folder, "c.json.journal.corrupt-").size(), 1u);
  EXPECT_FALSE(fs::exists(h.folder / "c.json.journal"));
}

TEST(ImportedCacheMerge, EscapedTextRoundTrips) {
  Entry entry{{"aa"}, {"quote\" back\\ nl\n tab\t ctl\x01 é/x"}};
  // encode gives an optional, empty when it cannot encode; this text, with a quote, backslash,
  // newline, tab, control byte, é and slash, must encode and decode back to the same entry.
  const auto json = ImportedCache::encode(entry);
  ASSERT_TRUE(json);
  EXPECT_EQ(ImportedCache::decode(*json), entry);
}

}  // namespace
}  // namespace orvale::app
