// Finding Zotero's data directory, choosing an attachment's payload and archiving it.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>

#include "orvale/api/errors.hpp"
#include "orvale/zotero/data_directory.hpp"
#include "orvale/zotero/errors.hpp"

namespace orvale::zotero {
namespace {

namespace fs = std::filesystem;
using Payload = ZoteroDataDirectory::Payload;

// Gives each case a fresh temporary home. mkdtemp replaces the XXXXXX with a unique suffix, and
// canonical resolves the result so that expected paths built from it carry no links.
class ZoteroHomeFolder {
 public:
  ZoteroHomeFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvale-zotero-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = fs::canonical(pattern);
  }
  ~ZoteroHomeFolder() {
    std::error_code ignored;
    // The error_code overloads keep the destructor from throwing; owner rights are re-added on the
    // root before removal.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // Creates any missing parent folders, writes the bytes as given, and returns the full path so a
  // call can feed another call directly.
  fs::path write(const fs::path& relative, const std::string& bytes) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
    return path_ / relative;
  }
  // Creates every level and returns the full path, so it can sit inside prefsNaming(...) in the
  // same statement.
  fs::path folder(const fs::path& relative) const {
    fs::create_directories(path_ / relative);
    return path_ / relative;
  }

 private:
  fs::path path_;
};

// Builds a prefs.js body with one user_pref line that names the given directory as the data
// directory.
std::string prefsNaming(const fs::path& directory) {
  return "// Mozilla User Preferences\n\nuser_pref(\"extensions.zotero.dataDir\", \"" + directory.string() + "\");\n";
}

// Expected precedence: ~/Zotero holding storage, then the Flatpak default folder holding storage,
// then native profile prefs, then Flatpak profile prefs. A named folder that does not exist is
// passed over, and nothing found gives nullopt.
TEST(ZoteroDataDirectoryLocate, Table) {
  {
    ZoteroHomeFolder home;
    home.folder("Zotero/storage");
    home.write(".zotero/zotero/abc.default/prefs.js", prefsNaming(home.folder("Elsewhere")));
    // Zotero/storage exists, so the prefs naming Elsewhere are never used.
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / "Zotero") << "~/Zotero with storage wins";
  }
  {
    ZoteroHomeFolder home;
    // A Zotero folder without a storage subfolder does not count, so the profile's choice is
    // taken.
    home.folder("Zotero");  // without storage
    home.write(".zotero/zotero/abc.default/prefs.js", prefsNaming(home.folder("Custom")));
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / "Custom");
  }
  {
    ZoteroHomeFolder home;
    home.write(".var/app/org.zotero.Zotero/.zotero/zotero/p.default/prefs.js", prefsNaming(home.folder("Flat")));
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / "Flat") << "the Flatpak profiles";
  }
  {
    ZoteroHomeFolder home;
    home.write(".var/app/org.zotero.Zotero/.zotero/zotero/p.default/prefs.js", prefsNaming(home.folder("Flat")));
    home.write(".zotero/zotero/n.default/prefs.js", prefsNaming(home.folder("Native")));
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / "Native") << "native profiles come first";
  }
  {
    ZoteroHomeFolder home;
    // a.default names a folder that is never created, so the Flatpak profile's folder is taken
    // instead.
    home.write(".zotero/zotero/a.default/prefs.js", prefsNaming(home.path() / "Missing"));
    home.write(".var/app/org.zotero.Zotero/.zotero/zotero/b/prefs.js", prefsNaming(home.folder("Later")));
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / "Later") << "a missing folder is skipped";
  }
  {
    ZoteroHomeFolder home;
    home.folder(".var/app/org.zotero.Zotero/Zotero/storage");
    home.write(".zotero/zotero/abc.default/prefs.js", prefsNaming(home.folder("Custom")));
    // The Flatpak default folder with storage beats a native profile that names an existing
    // folder.
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / ".var/app/org.zotero.Zotero/Zotero")
        << "the Flatpak default folder, as ~/Zotero";
  }
  {
    ZoteroHomeFolder home;
    home.folder("Zotero/storage");
    home.folder(".var/app/org.zotero.Zotero/Zotero/storage");
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / "Zotero") << "~/Zotero before the Flatpak one";
  }
  {
    ZoteroHomeFolder home;
    // A profile folder with no prefs.js yields no directory at all.
    home.folder(".zotero/zotero/empty-profile");
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), std::nullopt);
  }
}

// Changes the process's current folder for one scope.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  // The error_code overload lets the destructor restore the previous folder without throwing.
  ~CurrentFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }

 private:
  fs::path previous_;
};

// A relative dataDir is expected to resolve against its profile folder, never against the
// process's current folder.
TEST(ZoteroDataDirectoryLocate, ARelativeDataDirBelongsToItsProfile) {
  struct RelativeCase {
    std::string name;
    bool inProfile, inCurrentFolder;
    bool found;
  };
  const std::vector<RelativeCase> cases = {
      {"only next to the profile", true, false, true},
      {"only in the current folder", false, true, false},
      {"in both", true, true, true},
  };
  for (const auto& c : cases) {
    ZoteroHomeFolder home, elsewhere;
    home.write(".zotero/zotero/abc.default/prefs.js", "user_pref(\"extensions.zotero.dataDir\", \"data\");\n");
    if (c.inProfile) home.folder(".zotero/zotero/abc.default/data");
    if (c.inCurrentFolder) elsewhere.folder("data");
    // Moves the current folder to elsewhere, so a lookup resolved against the current folder would
    // find its "data" and break the "only in the current folder" row.
    CurrentFolder current(elsewhere.path());
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()),
              c.found ? std::optional(home.path() / ".zotero/zotero/abc.default/data") : std::nullopt)
        << c.name;
  }
}

TEST(ZoteroDataDirectoryPrefs, Table) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"(user_pref("extensions.zotero.dataDir", "/home/a/Z");)", "/home/a/Z"},
      {"user_pref(\"extensions.zotero.dataDir\", \"/x\");\nuser_pref(\"extensions.zotero.dataDir\", \"/y\");", "/x"},
      {"user_pref(\"extensions.zotero.dataDir\");\nuser_pref(\"extensions.zotero.dataDir\", \"/second\");", "/second"},
      {R"(user_pref("extensions.zotero.dataDir", "C:\\Users\\a\\Zotero");)", R"(C:\Users\a\Zotero)"},
      {R"(user_pref("extensions.zotero.dataDir", "a\\\b");)", R"(a\\b)"},
      // A longer preference name still holds the marker: its line is read like any other.
      {R"(user_pref("extensions.zotero.dataDirVersion", "4", "/v");)", "4"},
      {R"(user_pref("extensions.zotero.useDataDir", true);)", std::nullopt},
      {"", std::nullopt},
      {"\n\n\"\"\"\"extensions.zotero.dataDir\"\"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto found = ZoteroDataDirectory::dataDir(text);
    // The found path is compared as text, with nullopt when nothing is found.
    EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, expected) << text;
  }
}

TEST(ZoteroAttachmentPayload, Table) {
  ZoteroHomeFolder home;
  const fs::path storage = home.folder("storage");
  // Makes storage/key and writes each named file with one byte, then returns the key folder.
  auto folder = [&](const std::string& key, const std::vector<std::string>& names) {
    home.folder("storage/" + key);
    for (const auto& name : names) home.write("storage/" + key + "/" + name, "x");
    return storage / key;
  };
  auto only = folder("AAAAAAAA", {".zotero-ft-cache", ".zotero-reproxy"});
  auto one = folder("BBBBBBBB", {"other name.pdf"});
  auto two = folder("CCCCCCCC", {"b.css", "a.png"});
  auto main = folder("DDDDDDDD", {"index.html", "b.css", "Z.png", "_x"});
  auto hidden = folder("EEEEEEEE", {"paper.pdf", ".x"});
  auto nfd = folder("FFFFFFFF", {"Cafe\u0301.html", "style.css"});
  home.write("storage/GGGGGGGG/sub/inner.txt", "x");

  struct PayloadCase {
    std::string name, key, mainFilename;
    Payload expected;
  };
  // Expected rules: entries whose names start with .zotero are ignored. Exactly one remaining file
  // is sent alone under any name. Several entries need the main filename among them and are then
  // zipped in byte order, which puts 'Z' (0x5A) before '_' (0x5F) before 'b' and 'i', and puts '.'
  // before all of them. A missing folder, a key containing .. or a lowercase key gives missing.
  const std::vector<PayloadCase> cases = {
      {"only .zotero entries", "AAAAAAAA", "a.pdf", Payload::missing()},
      {"one file of any name", "BBBBBBBB", "a.pdf", Payload::single(one / "other name.pdf")},
      {"two files without the main one", "CCCCCCCC", "index.html", Payload::missing()},
      {"several with the main one, upper case first", "DDDDDDDD", "index.html",
       Payload::zip({main / "Z.png", main / "_x", main / "b.css", main / "index.html"})},
      {"a hidden file counts", "EEEEEEEE", "paper.pdf", Payload::zip({hidden / ".x", hidden / "paper.pdf"})},
      {"an NFC main name matches an NFD file", "FFFFFFFF", "Caf\u00e9.html",
       Payload::zip({nfd / "Cafe\u0301.html", nfd / "style.css"})},
      {"a folder whose only entry is a sub-folder", "GGGGGGGG", "inner.txt", Payload::zip({storage / "GGGGGGGG/sub"})},
      {"a missing folder", "HHHHHHHH", "a.pdf", Payload::missing()},
      {"a key that leaves the folder", "../BBBBBBBB", "other name.pdf", Payload::missing()},
      {"a key of another shape", "bbbbbbbb", "a.pdf", Payload::missing()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZoteroDataDirectory::payload(storage, c.key, c.mainFilename), c.expected) << c.name;
  (void)only;
  (void)two;
}

TEST(ZoteroAttachmentPayload, LinksLeadingOutOfTheFolderAreLeftOut) {
  ZoteroHomeFolder home;
  const fs::path secret = home.write("secret.txt", "do not send");
  const fs::path storage = home.folder("storage");
  home.write("storage/KKKKKKKK/main.html", "<html>");
  // One link leads out to secret.txt and one stays beside main.html. Only the second is expected
  // in the zip.
  fs::create_symlink(secret, storage / "KKKKKKKK/stolen.txt");
  fs::create_symlink("main.html", storage / "KKKKKKKK/alias.html");
  EXPECT_EQ(ZoteroDataDirectory::payload(storage, "KKKKKKKK", "main.html"),
            Payload::zip({storage / "KKKKKKKK/alias.html", storage / "KKKKKKKK/main.html"}));
  home.write("storage/MMMMMMMM/.zotero-ft-cache", "");
  // With the link left out, no entry remains besides the .zotero one, so the payload is missing
  // rather than single.
  fs::create_symlink(secret, storage / "MMMMMMMM/only.txt");
  EXPECT_EQ(ZoteroDataDirectory::payload(storage, "MMMMMMMM", "only.txt"), Payload::missing());
}

// The key folder itself leading elsewhere: its entries would all look "inside" the place it leads to.
TEST(ZoteroAttachmentPayload, AKeyFolderThatIsALinkIsMissing) {
  ZoteroHomeFolder home;
  home.write("secret/canary.pdf", "do not send");
  home.write("secret/other.txt", "nor this");
  const fs::path storage = home.folder("data/storage");
  fs::create_symlink("../../secret", storage / "LINK2345");
  EXPECT_EQ(ZoteroDataDirectory::payload(storage, "LINK2345", "canary.pdf"), Payload::missing());
  // A plain file standing where the key folder belongs also gives missing.
  home.write("data/storage/FILE2345", "a file where a folder belongs");
  EXPECT_EQ(ZoteroDataDirectory::payload(storage, "FILE2345", "FILE2345"), Payload::missing());

  // A linked storage folder is still Zotero's own: its key folders are real ones.
  home.write("real-storage/REAL2345/paper.pdf", "%PDF");
  // Only the storage folder itself is a link, and the expected path keeps the linked-storage
  // prefix rather than the resolved one.
  fs::create_symlink(home.path() / "real-storage", home.path() / "linked-storage");
  EXPECT_EQ(ZoteroDataDirectory::payload(home.path() / "linked-storage", "REAL2345", "paper.pdf"),
            Payload::single(home.path() / "linked-storage/REAL2345/paper.pdf"));
}

// Lists entry names as stored, since ZIP_FL_ENC_RAW skips encoding conversion. It reports whether
// any entry has extra fields in either its central or its local header. It returns an empty list
// when the archive won't open.
std::vector<std::string> zipEntryNames(const fs::path& archive, bool& anyExtraFields) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  std::vector<std::string> names;
  anyExtraFields = false;
  if (!zip) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    names.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
    if (zip_file_extra_fields_count(zip, static_cast<zip_uint64_t>(i), ZIP_FL_CENTRAL | ZIP_FL_LOCAL) > 0)
      anyExtraFields = true;
  }
  zip_close(zip);
  return names;
}

TEST(ZoteroAttachmentZip, BareNamesInOrderSubFoldersAndNoExtraFields) {
  ZoteroHomeFolder home;
  const fs::path folder = home.folder("storage/ZZZZZZZZ");
  const fs::path scratch = home.folder("scratch");
  home.write("secret.txt", "outside");
  home.write("storage/ZZZZZZZZ/index.html", "<html>");
  home.write("storage/ZZZZZZZZ/Caf\u00e9.css", "body{}");
  home.write("storage/ZZZZZZZZ/img/a.png", "png");
  home.write("storage/ZZZZZZZZ/img/deeper/b.png", "png2");
  fs::create_symlink(home.path() / "secret.txt", folder / "img/leak.txt");
  home.write("scratch/ZZZZZZZZ.zip", "an older archive");

  // Expected archive: entries are named relative to the key folder, in input order. The img folder
  // is walked into with its own prefix, and the link leading outside to secret.txt is left out.
  // The older ZZZZZZZZ.zip in scratch is replaced.
  auto archive = ZoteroDataDirectory::makeZip({folder / "index.html", folder / "Caf\u00e9.css", folder / "img"},
                                              "ZZZZZZZZ", scratch);
  EXPECT_EQ(archive, scratch / "ZZZZZZZZ.zip");
  // Starts as true so that the expectation below checks the value zipEntryNames assigns.
  bool extra = true;
  EXPECT_EQ(zipEntryNames(archive, extra),
            (std::vector<std::string>{"index.html", "Caf\u00e9.css", "img/a.png", "img/deeper/b.png"}));
  EXPECT_FALSE(extra);
}

// rfind from position 0 can only match at the start, so this is a prefix test.
bool startsWith(const char* text, const std::string& prefix) { return std::string(text).rfind(prefix, 0) == 0; }

const std::string kFileSystemSentence = "Orvale couldn't prepare this attachment's files on this computer: ";

// Lowers the largest file this process may write, so writing beyond it fails as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit is lowered; the hard limit stays as it was, so the destructor can raise
    // the soft limit back.
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(ZoteroAttachmentZip, ABadKeyIsRefusedBeforeAnythingIsWritten) {
  ZoteroHomeFolder home;
  const fs::path file = home.write("storage/ZZZZZZZZ/a.txt", "a");
  try {
    ZoteroDataDirectory::makeZip({file}, "../x", home.path());
    FAIL() << "a bad key was accepted";
  } catch (const ZoteroLocalError& e) {
    // A bad key is expected to be a transport error, not a file-system one.
    EXPECT_EQ(e.kind(), ZoteroLocalError::Case::transport);
  }
}

// Archiving fails on this computer (nowhere to write, no room): a local failure, not one of
// reaching Zotero.
TEST(ZoteroAttachmentZip, LocalFailuresAreFileSystemSentences) {
  ZoteroHomeFolder home;
  const fs::path small = home.write("storage/ZZZZZZZZ/a.txt", "a");
  // The 256 KiB of pseudo-random bytes compress poorly, so the archive outgrows the 64 KiB limit
  // of the second case.
  std::string noise(256 * 1024, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const fs::path big = home.write("storage/YYYYYYYY/noise.bin", noise);
  struct FailureCase {
    std::string name;
    fs::path file, scratch;
    rlim_t sizeLimit = 0;  // none when 0
  };
  std::vector<FailureCase> cases = {
      {"a missing folder", small, home.path() / "no-such-folder"},
      {"a write refused as on a full disk", big, home.folder("scratch"), 64 * 1024},
  };
  // The locked case is added only for non-root users, because root can write into it anyway.
  if (::geteuid() != 0) {  // root writes anywhere
    const fs::path locked = home.folder("locked");
    // Read and enter only, with no write, so creating the archive inside the folder fails.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({"an unwritable folder", small, locked});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Lives inside the try, so the limit is restored before the catch runs its checks.
      std::optional<FileSizeLimit> limit;
      if (c.sizeLimit) limit.emplace(c.sizeLimit);
      // The key is the file's folder name, ZZZZZZZZ or YYYYYYYY, so the key itself is valid and
      // only the local write can fail.
      ZoteroDataDirectory::makeZip({c.file}, c.file.parent_path().filename().string(), c.scratch);
      ADD_FAILURE() << "an archive was written";
    } catch (const ZoteroLocalError& e) {
      EXPECT_EQ(e.kind(), ZoteroLocalError::Case::fileSystem);
      EXPECT_TRUE(startsWith(e.what(), kFileSystemSentence)) << e.what();
    }
  }
}

TEST(ZoteroAttachmentZip, AStoppedRunArchivesAndDigestsNothing) {
  ZoteroHomeFolder home;
  const fs::path folder = home.folder("storage/ZZZZZZZZ");
  home.write("storage/ZZZZZZZZ/index.html", "<html>");
  home.write("storage/ZZZZZZZZ/img/a.png", "png");
  const fs::path scratch = home.folder("scratch");
  std::stop_source stop;
  // The stop is requested before the call, so the archiver must check the token and give up with a
  // cancelled NetworkError.
  stop.request_stop();
  try {
    ZoteroDataDirectory::makeZip({folder / "index.html", folder / "img"}, "ZZZZZZZZ", scratch, stop.get_token());
    FAIL() << "a stopped archive was made";
  } catch (const api::NetworkError& e) {
    EXPECT_EQ(e.code(), api::NetworkErrorCode::cancelled);
  }
  // Leaves no archive and no temporary file behind.
  EXPECT_TRUE(fs::is_empty(scratch)) << "no archive nor its temporary file stays";
  try {
    ZoteroDataDirectory::md5(folder / "index.html", stop.get_token());
    FAIL() << "a stopped digest went on";
  } catch (const api::NetworkError& e) {
    EXPECT_EQ(e.code(), api::NetworkErrorCode::cancelled);
  }
}

TEST(ZoteroAttachmentFiles, DigestAndSize) {
  ZoteroHomeFolder home;
  // The digest expected for a file with no bytes, as lowercase hex.
  EXPECT_EQ(ZoteroDataDirectory::md5(home.write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(ZoteroDataDirectory::fileSize(home.write("five", "12345")), 5);
  // Expected size is 0 for a folder and for a missing path, while md5 of a missing path throws
  // std::system_error.
  EXPECT_EQ(ZoteroDataDirectory::fileSize(home.path()), 0);
  EXPECT_EQ(ZoteroDataDirectory::fileSize(home.path() / "none"), 0);
  EXPECT_THROW(ZoteroDataDirectory::md5(home.path() / "none"), std::system_error);
}

}  // namespace
}  // namespace orvale::zotero
