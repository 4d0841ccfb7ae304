/*
 * Exercises SettingsStore, a JSON file of typed settings read and written by key, and
 * Installation::identifier, which keeps an installation UUID in it. Each test builds a Settings
 * fixture whose file sits in a folder that does not exist yet; the first test shows the store
 * creating it on its first write. Several stores may point at one file and each sees the others'
 * changes, so the file, not an in-memory copy, is the state they share. The tests cover kinds kept
 * apart, unknown keys kept, broken or unreadable files, concurrent read-modify-write through
 * update, and a write interrupted before its rename.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "orvale/base/atomic_file.hpp"
#include "platform/installation.hpp"
#include "platform/settings_store.hpp"
#include "temp_folder.hpp"

namespace orvale::app {
namespace {

using testkit::TempFolder;

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty string, since the
// failed stream yields no characters.
std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Plants exact bytes, with no newline added, to stand for a file the store did not write; the
// temporary stream flushes and closes at the end of the statement.
void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// 8-4-4-4-12 upper-case hexadecimal digits.
bool isUpperCaseUUID(std::string_view text) {
  // 36 is 32 hex digits plus 4 hyphens, which must sit at 8, 13, 18 and 23; lower-case a to f fail
  // the range test, so a lower-case UUID is rejected.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Members are built in order: the folder, then the path inside it, then the store on that path; in
// reverse, the store is destroyed before the folder is removed.
struct Settings {
  TempFolder folder;
  std::filesystem::path file = folder.path() / "orvale" / "settings.json";
  SettingsStore store{file};
};

TEST(SettingsStore, KeepsStringsAndBooleansApartAcrossStores) {
  Settings s;
  EXPECT_EQ(s.store.value("OrvaleInstallationID"), std::nullopt) << "no file yet";

  s.store.set("OrvaleInstallationID", std::string("ABC"));
  s.store.set("OrvaleCommandLineToolInstalled", true);

  // A second store on the same file reads what the first wrote, so set has reached the file by the
  // time it returns.
  SettingsStore other(s.file);
  EXPECT_EQ(other.string("OrvaleInstallationID"), "ABC");
  EXPECT_EQ(other.boolean("OrvaleCommandLineToolInstalled"), true);
  // Typed getters return nullopt for a value of the other kind instead of converting it.
  EXPECT_EQ(other.boolean("OrvaleInstallationID"), std::nullopt) << "a string is not a boolean";
  EXPECT_EQ(other.string("OrvaleCommandLineToolInstalled"), std::nullopt) << "a boolean is not a string";

  // A removal through one store is seen by the other on its next read, while the key beside it
  // stays.
  other.remove("OrvaleInstallationID");
  EXPECT_EQ(s.store.value("OrvaleInstallationID"), std::nullopt);
  EXPECT_EQ(s.store.boolean("OrvaleCommandLineToolInstalled"), true);
}

TEST(SettingsStore, KeepsKeysItDoesNotKnow) {
  Settings s;
  std::filesystem::create_directories(s.file.parent_path());
  writeBytes(s.file, R"({"Later": {"nested": [1, 2]}, "Count": 3})");
  s.store.set("OrvaleCommandLineToolInstalled", false);
  // The store rewrote the file yet kept the nested object it cannot read: keys it does not know
  // survive a write.
  EXPECT_NE(readBytes(s.file).find("\"nested\""), std::string::npos);
  EXPECT_EQ(s.store.value("Count"), std::nullopt) << "numbers are not a kind the store reads";
}

TEST(SettingsStore, UnreadableFileReadsAsEmptyAndIsReplacedOnWrite) {
  Settings s;
  std::filesystem::create_directories(s.file.parent_path());
  // Cut-off JSON reads as an empty store and may be overwritten, unlike the next test's unreadable
  // file, whose contents are unknown rather than broken.
  writeBytes(s.file, "{\"OrvaleInstallationID\": \"AB");  // cut short
  EXPECT_EQ(s.store.string("OrvaleInstallationID"), std::nullopt);
  s.store.set("OrvaleCommandLineToolInstalled", true);
  EXPECT_EQ(s.store.boolean("OrvaleCommandLineToolInstalled"), true);
}

// A file the writer cannot read just now is left as it is: rewritten from an empty reading, it
// would lose every other setting. Root reads any file whatever its mode, so the writer runs as
// another user in a child process.
TEST(SettingsStore, AFileThatCannotBeReadNowIsNeverReplaced) {
  Settings s;
  std::filesystem::create_directories(s.file.parent_path());
  const std::string before = R"({"OrvaleInstallationID": "KEPT", "OrvalePhotoFolder": "/home/me/Pictures"})";
  writeBytes(s.file, before);
  // The folders are opened to every user so that the child, running as another user, can reach the
  // file and create a temporary beside it; only the file itself refuses reading.
  std::filesystem::permissions(s.folder.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(s.file.parent_path(), std::filesystem::perms(0777));
  std::filesystem::permissions(s.file, std::filesystem::perms::none);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Run as root, the child drops to another group and user, group first since a process that has
    // given up root can no longer change its group; exit code 3 marks a failed drop. Not run as
    // root, the mode none already blocks the read.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    try {
      // Exit codes tell the parent what happened: 0 the write went through, 1 a system_error, 2
      // any other exception. _exit skips destructors, so the child's copy of the fixture never
      // removes the parent's folder.
      SettingsStore(s.file).set("OrvaleCommandLineToolInstalled", true);
      ::_exit(0);
    } catch (const std::system_error&) {
      ::_exit(1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the change fails instead of starting from nothing";
  // The mode goes back before the parent reads, so the comparison does not depend on the parent
  // running as root.
  std::filesystem::permissions(s.file, SettingsStore::kFileMode);
  EXPECT_EQ(readBytes(s.file), before);
  EXPECT_EQ(s.store.string("OrvaleInstallationID"), "KEPT");
}

TEST(SettingsStore, ConcurrentWritersLoseNothing) {
  Settings s;
  SettingsStore second(s.file);  // a second store on the same file, as another component would hold
  std::vector<std::thread> writers;
  // Four threads, two on each store, each set 15 keys of their own and add 1 to one shared counter
  // 15 times: 60 keys and a counter of 60 when nothing is lost.
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      SettingsStore& store = w % 2 ? second : s.store;
      for (int i = 0; i < 15; ++i) store.set("key-" + std::to_string(w) + "-" + std::to_string(i), true);
      for (int i = 0; i < 15; ++i) {
        // update reads, changes and writes the key as one step; a separate get and set would let
        // two writers read the same count and lose an increment. The counter is kept as a string:
        // the first call sees nullopt, counts from 0 and writes "1".
        store.update("counter", [](const std::optional<SettingsStore::Value>& current) {
          int n = current ? std::stoi(std::get<std::string>(*current)) : 0;
          return std::optional<SettingsStore::Value>(std::to_string(n + 1));
        });
      }
    });
  }
  for (auto& writer : writers) writer.join();

  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 15; ++i)
      EXPECT_EQ(s.store.boolean("key-" + std::to_string(w) + "-" + std::to_string(i)), true) << w << "/" << i;
  EXPECT_EQ(s.store.string("counter"), "60");
}

// A type no other code throws, so EXPECT_THROW matches only the hook's throw.
struct SimulatedCrash {};

TEST(SettingsStore, CrashBetweenWriteAndRenameLeavesTheOldFileReadable) {
  Settings s;
  s.store.set("OrvaleInstallationID", std::string("OLD"));
  const std::string before = readBytes(s.file);

  std::filesystem::path leftover;
  // The hook is handed the temporary file after the new bytes are written and before it replaces
  // the target; throwing there stands for a crash at that point.
  EXPECT_THROW(base::writeFileAtomically(s.file, R"({"OrvaleInstallationID": "NEW"})", SettingsStore::kFileMode,
                                         [&](const std::filesystem::path& temporary) {
                                           // What a crash here would leave behind: the full new
                                           // bytes beside the untouched old file.
                                           leftover = temporary.string() + "-crashed";
                                           // The copy keeps the new bytes for the check below; the
                                           // count at the end shows that the writer's own
                                           // temporary does not outlive the throw.
                                           std::filesystem::copy_file(temporary, leftover);
                                           throw SimulatedCrash{};
                                         }),
               SimulatedCrash);

  EXPECT_EQ(readBytes(s.file), before);
  EXPECT_EQ(s.store.string("OrvaleInstallationID"), "OLD");
  EXPECT_TRUE(std::filesystem::exists(leftover));

  // Stray temporary files do not get in the way of later writes.
  s.store.set("OrvaleInstallationID", std::string("NEWER"));
  EXPECT_EQ(s.store.string("OrvaleInstallationID"), "NEWER");
  size_t temporaries = 0;
  // Files with the temporary prefix are counted; the -crashed copy carries that prefix, so a count
  // of 1 means the later write left none of its own.
  for (const auto& entry : std::filesystem::directory_iterator(s.file.parent_path()))
    if (entry.path().filename().string().starts_with(".settings.json.")) ++temporaries;
  EXPECT_EQ(temporaries, 1u) << "only the simulated crash's file is left";
}

TEST(Installation, MakesStoresAndKeepsAnUpperCaseUUID) {
  Settings s;
  // The first call makes an upper-case UUID and stores it; later calls return the stored value,
  // even one that is not a UUID, while an empty string counts as absent and is replaced.
  const std::string first = Installation::identifier(s.store);
  EXPECT_TRUE(isUpperCaseUUID(first)) << first;
  EXPECT_EQ(s.store.string("OrvaleInstallationID"), first);
  EXPECT_EQ(Installation::identifier(s.store), first);

  s.store.set("OrvaleInstallationID", std::string("kept-as-stored"));
  EXPECT_EQ(Installation::identifier(s.store), "kept-as-stored");

  s.store.set("OrvaleInstallationID", std::string(""));
  const std::string replacement = Installation::identifier(s.store);
  EXPECT_TRUE(isUpperCaseUUID(replacement)) << replacement;
  EXPECT_EQ(s.store.string("OrvaleInstallationID"), replacement);
}

TEST(Installation, FirstReadersAtOnceAgreeOnOneIdentifier) {
  Settings s;
  // Six threads, each with its own store on the same empty file, ask at once. One distinct value
  // shows that making and storing the identifier is one step: two threads that each saw none and
  // wrote their own would leave two.
  std::vector<std::string> seen(6);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < seen.size(); ++i) {
    readers.emplace_back([&, i] {
      SettingsStore own(s.file);
      seen[i] = Installation::identifier(own);
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(s.store.string("OrvaleInstallationID"), seen[0]);
}

}  // namespace
}  // namespace orvale::app
