// Finding Zotero's data directory, choosing an attachment's payload and archiving it.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <fstream>

#include "orvale/zotero/data_directory.hpp"
#include "orvale/zotero/errors.hpp"

namespace orvale::zotero {
namespace {

namespace fs = std::filesystem;
using Payload = ZoteroDataDirectory::Payload;

class ZoteroHomeFolder {
 public:
  ZoteroHomeFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvale-zotero-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = fs::canonical(pattern);
  }
  ~ZoteroHomeFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const fs::path& relative, const std::string& bytes) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
    return path_ / relative;
  }
  fs::path folder(const fs::path& relative) const {
    fs::create_directories(path_ / relative);
    return path_ / relative;
  }

 private:
  fs::path path_;
};

std::string prefsNaming(const fs::path& directory) {
  return "// Mozilla User Preferences\n\nuser_pref(\"extensions.zotero.dataDir\", \"" + directory.string() + "\");\n";
}

TEST(ZoteroDataDirectoryLocate, Table) {
  {
    ZoteroHomeFolder home;
    home.folder("Zotero/storage");
    home.write(".zotero/zotero/abc.default/prefs.js", prefsNaming(home.folder("Elsewhere")));
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / "Zotero") << "~/Zotero with storage wins";
  }
  {
    ZoteroHomeFolder home;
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
    home.write(".zotero/zotero/a.default/prefs.js", prefsNaming(home.path() / "Missing"));
    home.write(".var/app/org.zotero.Zotero/.zotero/zotero/b/prefs.js", prefsNaming(home.folder("Later")));
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), home.path() / "Later") << "a missing folder is skipped";
  }
  {
    ZoteroHomeFolder home;
    home.folder(".zotero/zotero/empty-profile");
    EXPECT_EQ(ZoteroDataDirectory::locate(home.path()), std::nullopt);
  }
}

TEST(ZoteroDataDirectoryPrefs, Table) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"(user_pref("extensions.zotero.dataDir", "/home/a/Z");)", "/home/a/Z"},
      {"user_pref(\"extensions.zotero.dataDir\", \"/x\");\nuser_pref(\"extensions.zotero.dataDir\", \"/y\");", "/x"},
      {"user_pref(\"extensions.zotero.dataDir\");\nuser_pref(\"extensions.zotero.dataDir\", \"/second\");",
       "/second"},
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
    EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, expected) << text;
  }
}

TEST(ZoteroAttachmentPayload, Table) {
  ZoteroHomeFolder home;
  const fs::path storage = home.folder("storage");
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
  fs::create_symlink(secret, storage / "KKKKKKKK/stolen.txt");
  fs::create_symlink("main.html", storage / "KKKKKKKK/alias.html");
  EXPECT_EQ(ZoteroDataDirectory::payload(storage, "KKKKKKKK", "main.html"),
            Payload::zip({storage / "KKKKKKKK/alias.html", storage / "KKKKKKKK/main.html"}));
  home.write("storage/MMMMMMMM/.zotero-ft-cache", "");
  fs::create_symlink(secret, storage / "MMMMMMMM/only.txt");
  EXPECT_EQ(ZoteroDataDirectory::payload(storage, "MMMMMMMM", "only.txt"), Payload::missing());
}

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

  auto archive = ZoteroDataDirectory::makeZip({folder / "index.html", folder / "Caf\u00e9.css", folder / "img"},
                                              "ZZZZZZZZ", scratch);
  EXPECT_EQ(archive, scratch / "ZZZZZZZZ.zip");
  bool extra = true;
  EXPECT_EQ(zipEntryNames(archive, extra),
            (std::vector<std::string>{"index.html", "Caf\u00e9.css", "img/a.png", "img/deeper/b.png"}));
  EXPECT_FALSE(extra);
}

TEST(ZoteroAttachmentZip, FailuresAreTransportSentences) {
  ZoteroHomeFolder home;
  const fs::path file = home.write("storage/ZZZZZZZZ/a.txt", "a");
  try {
    ZoteroDataDirectory::makeZip({file}, "../x", home.path());
    FAIL() << "a bad key was accepted";
  } catch (const ZoteroLocalError& e) {
    EXPECT_EQ(e.kind(), ZoteroLocalError::Case::transport);
  }
  if (::geteuid() != 0) {  // root writes anywhere
    const fs::path locked = home.folder("locked");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    try {
      ZoteroDataDirectory::makeZip({file}, "ZZZZZZZZ", locked);
      FAIL() << "wrote into an unwritable folder";
    } catch (const ZoteroLocalError& e) {
      EXPECT_EQ(e.kind(), ZoteroLocalError::Case::transport);
      EXPECT_EQ(std::string(e.what()).rfind("Orvale couldn't reach Zotero on this computer: zip failed: ", 0), 0u)
          << e.what();
    }
  }
  try {
    ZoteroDataDirectory::makeZip({file}, "ZZZZZZZZ", home.path() / "no-such-folder");
    FAIL() << "wrote into a missing folder";
  } catch (const ZoteroLocalError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Orvale couldn't reach Zotero on this computer: zip failed: ", 0), 0u)
        << e.what();
  }
}

TEST(ZoteroAttachmentFiles, DigestAndSize) {
  ZoteroHomeFolder home;
  EXPECT_EQ(ZoteroDataDirectory::md5(home.write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(ZoteroDataDirectory::fileSize(home.write("five", "12345")), 5);
  EXPECT_EQ(ZoteroDataDirectory::fileSize(home.path()), 0);
  EXPECT_EQ(ZoteroDataDirectory::fileSize(home.path() / "none"), 0);
  EXPECT_THROW(ZoteroDataDirectory::md5(home.path() / "none"), std::system_error);
}

}  // namespace
}  // namespace orvale::zotero
