// Which attachments Zotero stores files for: link modes, the trash walk and the field defaults.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orvale/zotero/local_client.hpp"

namespace orvale::zotero {
namespace {

// Parses each raw text into one item, keeping input order; a malformed text makes the parse throw,
// which fails the test.
std::vector<nlohmann::json> zoteroItems(std::initializer_list<const char*> texts) {
  std::vector<nlohmann::json> out;
  for (const char* text : texts) out.push_back(nlohmann::json::parse(text));
  return out;
}

// Keeps only the key of each returned attachment, in the returned order, so each expected list
// checks order as well as membership.
std::vector<std::string> selectedKeys(const std::vector<nlohmann::json>& items) {
  std::vector<std::string> keys;
  for (const auto& a : LocalZoteroClient::storedAttachments(items)) keys.push_back(a.key);
  return keys;
}

TEST(StoredAttachmentSelection, Table) {
  struct SelectionCase {
    std::string name;
    std::vector<nlohmann::json> items;
    std::vector<std::string> keys;
  };
  // Only string link modes imported_file and imported_url on attachment items are expected
  // through. A note, a numeric linkMode and a non-string key are dropped. For deleted, 1 and true
  // trash an item while 0, false and the string "1" do not. In the third case, A is dropped under
  // the trashed P and B is dropped for an unlisted parent. C is kept even though its parent Q
  // comes later in the listing.
  const std::vector<SelectionCase> cases = {
      {"link modes",
       zoteroItems({R"({"key":"F","itemType":"attachment","linkMode":"imported_file"})",
                    R"({"key":"U","itemType":"attachment","linkMode":"imported_url"})",
                    R"({"key":"L","itemType":"attachment","linkMode":"linked_file"})",
                    R"({"key":"W","itemType":"attachment","linkMode":"linked_url"})",
                    R"({"key":"N","itemType":"note","linkMode":"imported_file"})",
                    R"({"key":"X","itemType":"attachment","linkMode":1})",
                    R"({"key":7,"itemType":"attachment","linkMode":"imported_file"})"}),
       {"F", "U"}},
      {"deleted values",
       zoteroItems({R"({"key":"D1","itemType":"attachment","linkMode":"imported_file","deleted":1})",
                    R"({"key":"DT","itemType":"attachment","linkMode":"imported_file","deleted":true})",
                    R"({"key":"D0","itemType":"attachment","linkMode":"imported_file","deleted":0})",
                    R"({"key":"DF","itemType":"attachment","linkMode":"imported_file","deleted":false})",
                    R"({"key":"DS","itemType":"attachment","linkMode":"imported_file","deleted":"1"})"}),
       {"D0", "DF", "DS"}},
      {"a trashed parent and a parent missing from the listing",
       zoteroItems({R"({"key":"P","itemType":"book","deleted":1})",
                    R"({"key":"A","itemType":"attachment","linkMode":"imported_file","parentItem":"P"})",
                    R"({"key":"B","itemType":"attachment","linkMode":"imported_file","parentItem":"GONE"})",
                    R"({"key":"C","itemType":"attachment","linkMode":"imported_file","parentItem":"Q"})",
                    R"({"key":"Q","itemType":"book"})"}),
       {"C"}},
  };
  // The case name is streamed into the failure message so a failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(selectedKeys(c.items), c.keys) << c.name;
}

// The walk tests the attachment and nine ancestors against the trash and gives up after ten steps.
TEST(StoredAttachmentSelection, ChainsAndCycles) {
  // Builds books K1 to Klength, each Ki having K(i+1) as its parent, with only the top one trashed
  // when trashTop is set, plus attachment A under K1. For example, chain(9, true) gives A, K1,
  // ..., K9, with K9 deleted.
  auto chain = [](int length, bool trashTop) {
    std::vector<nlohmann::json> items;
    for (int i = 1; i <= length; ++i) {
      nlohmann::json item = {{"key", "K" + std::to_string(i)}, {"itemType", "book"}};
      if (i < length) item["parentItem"] = "K" + std::to_string(i + 1);
      if (i == length && trashTop) item["deleted"] = 1;
      items.push_back(item);
    }
    items.push_back({{"key", "A"}, {"itemType", "attachment"}, {"linkMode", "imported_file"}, {"parentItem", "K1"}});
    return items;
  };
  EXPECT_TRUE(selectedKeys(chain(9, true)).empty()) << "the ninth ancestor is still tested";
  EXPECT_EQ(selectedKeys(chain(10, true)), std::vector<std::string>{"A"}) << "the tenth is beyond the walk";
  // With nothing trashed, a chain longer than the walk still keeps A, so running out of steps does
  // not count as trashed.
  EXPECT_EQ(selectedKeys(chain(10, false)), std::vector<std::string>{"A"});

  // X and Y are each other's parent and neither is deleted. A is expected to survive, so the loop
  // ends without dropping it.
  auto cycle = zoteroItems({R"({"key":"X","itemType":"book","parentItem":"Y"})",
                            R"({"key":"Y","itemType":"book","parentItem":"X"})",
                            R"({"key":"A","itemType":"attachment","linkMode":"imported_file","parentItem":"X"})"});
  EXPECT_EQ(selectedKeys(cycle), std::vector<std::string>{"A"});
}

TEST(StoredAttachmentSelection, FieldDefaultsAndParentTitles) {
  auto items = zoteroItems({
      R"({"key":"P","itemType":"book","title":"Parent","parentItem":"G"})",
      R"({"key":"G","itemType":"book","title":"Grandparent"})",
      R"({"key":"E","itemType":"book","title":""})",
      R"({"key":"A1","itemType":"attachment","linkMode":"imported_file","parentItem":"P","filename":"a.pdf",)"
      R"("contentType":"application/pdf","md5":"ABCdef","mtime":1700000000123})",
      R"({"key":"A2","itemType":"attachment","linkMode":"imported_url","filename":3,"contentType":null,"mtime":1.5})",
      R"({"key":"A3","itemType":"attachment","linkMode":"imported_file","parentItem":"E","mtime":"12","md5":5})",
      R"({"key":"A4","itemType":"attachment","linkMode":"imported_file","mtime":3.0,"title":"Own title"})",
      R"({"key":"A5","itemType":"attachment","linkMode":"imported_file","mtime":1e30})",
  });
  // The filename falls back to the key when it is absent or not a string. The content type becomes
  // application/octet-stream when null or absent. The md5 is lowercased, or empty when not a
  // string. The mtime of 3.0 yields 3, while 1.5, "12" and 1e30 yield 0. The parent title comes
  // from the direct parent P, not the grandparent. An empty title on E, or the attachment's own
  // title, gives nullopt.
  const std::vector<StoredAttachment> expected = {
      {"A1", "a.pdf", "application/pdf", "abcdef", 1700000000123, "Parent"},
      {"A2", "A2", "application/octet-stream", "", 0, std::nullopt},
      {"A3", "A3", "application/octet-stream", "", 0, std::nullopt},
      {"A4", "A4", "application/octet-stream", "", 3, std::nullopt},
      {"A5", "A5", "application/octet-stream", "", 0, std::nullopt},
  };
  // Whole-vector equality compares order and every field of each expected entry.
  EXPECT_EQ(LocalZoteroClient::storedAttachments(items), expected);
}

}  // namespace
}  // namespace orvale::zotero
