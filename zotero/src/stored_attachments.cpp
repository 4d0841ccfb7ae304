/*
 * Picks out, from a list of Zotero item JSON objects, the attachments whose files Zotero keeps in
 * its own storage, in two passes over the same list. The first pass indexes every object that has
 * a string key: which keys exist, which are marked deleted, each item's parent key and its
 * non-empty title. The second pass keeps only attachments with link mode imported_file or
 * imported_url that are not in the trash. An item counts as trashed when it or an ancestor, within
 * a bounded walk, is deleted, or when a parent key names no listed item. Each kept attachment is
 * filled with defaults for missing fields and with its parent's title.
 */
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "orvale/api/json_coding.hpp"
#include "orvale/zotero/local_client.hpp"

namespace orvale::zotero {

namespace {

// Caps the parent walk in inTrash. A longer chain, or a cycle such as A's parent being B and B's
// parent being A, stops after ten steps and counts as not trashed.
constexpr int kTrashWalkSteps = 10;

std::optional<std::string> textMember(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  // A missing member, or one of another JSON type such as a numeric key, gives nullopt.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// True or a non-zero integer (3.0 counting as 3, as the coding kit reads integers).
bool isTrashed(const nlohmann::json& object) {
  auto it = object.find("deleted");
  if (it == object.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // Checked before the signed decode, so a value beyond the int64 range, such as
  // 18446744073709551615, still counts as trashed rather than failing to decode.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() != 0;
  try {
    return api::decodeValue<std::int64_t>(*it, api::CodingPath()) != 0;
  } catch (const api::DecodingError&) {
    return false;
  }
}

// Zotero's integers by the coding kit's rule: 3.0 is 3; fractions, text and out-of-range values
// are no integer.
std::int64_t integerMember(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  // A missing member reads as 0, the same as one that fails to decode, so mtimeMs is 0 when no
  // usable time is given.
  if (it == object.end()) return 0;
  try {
    return api::decodeValue<std::int64_t>(*it, api::CodingPath());
  } catch (const api::DecodingError&) {
    return 0;
  }
}

std::string lowerASCII(std::string text) {
  // The unsigned char cast keeps bytes above 0x7F within tolower's domain; for example, "ABCDEF"
  // becomes "abcdef".
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::vector<StoredAttachment> LocalZoteroClient::storedAttachments(const std::vector<nlohmann::json>& items) {
  std::unordered_set<std::string> trashed, known;
  std::unordered_map<std::string, std::string> parents, titles;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    auto key = textMember(item, "key");
    if (!key) continue;
    known.insert(*key);
    if (isTrashed(item)) trashed.insert(*key);
    // Parents are recorded for every item, trashed or not, so that inTrash can climb through them.
    if (auto parent = textMember(item, "parentItem")) parents[*key] = *parent;
    if (auto title = textMember(item, "title"); title && !title->empty()) titles[*key] = *title;
  }

  // Trace: attachment A has parent P, and P is deleted. A is not in trashed and P is known, so the
  // walk takes one step to P, finds it in trashed, and A is left out.
  auto inTrash = [&](const std::string& key) {
    std::string current = key;
    for (int steps = 0;;) {
      if (trashed.contains(current)) return true;
      auto parent = parents.find(current);
      if (parent == parents.end()) return false;
      if (!known.contains(parent->second)) return true;
      if (++steps == kTrashWalkSteps) return false;
      current = parent->second;
    }
  };

  std::vector<StoredAttachment> out;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    auto key = textMember(item, "key");
    auto linkMode = textMember(item, "linkMode");
    // A missing itemType or linkMode compares unequal to the text, so the item is skipped;
    // linked_file attachments fail the linkMode test.
    if (!key || textMember(item, "itemType") != "attachment" ||
        (linkMode != "imported_file" && linkMode != "imported_url") || inTrash(*key))
      continue;
    std::optional<std::string> parentTitle;
    if (auto parent = parents.find(*key); parent != parents.end())
      if (auto title = titles.find(parent->second); title != titles.end()) parentTitle = title->second;
    // Falls back to the key for the filename, to octet-stream for the type, to "" for md5 and to 0
    // for mtime. Output keeps the input order.
    out.push_back(StoredAttachment{
        .key = *key,
        .filename = textMember(item, "filename").value_or(*key),
        .contentType = textMember(item, "contentType").value_or("application/octet-stream"),
        .md5 = lowerASCII(textMember(item, "md5").value_or("")),
        .mtimeMs = integerMember(item, "mtime"),
        .parentTitle = std::move(parentTitle),
    });
  }
  return out;
}

}  // namespace orvale::zotero
