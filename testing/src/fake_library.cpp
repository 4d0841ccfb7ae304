// The fake library's state, seeding, and the routes of item templates, items, their children and
// attachments.

#include "orvale/testing/fake_library.hpp"

#include <algorithm>
#include <stdexcept>

#include "fake_library_state.hpp"
#include "orvale/api/item_keys.hpp"

namespace orvale::testkit {

namespace fake_library {

// A single name wins. Otherwise the result is "Last, First", or just the non-empty part: first
// "Ada" and last "Lovelace" give "Lovelace, Ada", and an empty first name gives "Lovelace".
std::string Creator::display() const {
  if (name) return *name;
  if (firstName.empty()) return lastName;
  return lastName.empty() ? firstName : lastName + ", " + firstName;
}

// A missing field reads as "", so searchItemJSON and search need no presence check.
std::string Item::field(const std::string& name) const {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// Returns one display string per creator, in stored order.
std::vector<std::string> Item::authors() const {
  std::vector<std::string> out;
  for (const auto& creator : creators) out.push_back(creator.display());
  return out;
}

// Scans by key and returns null when absent. The pointer aims into items, so it lasts only until
// that vector changes.
Item* Library::item(const std::string& key) {
  for (auto& i : items)
    if (i.key == key) return &i;
  return nullptr;
}

// Searches every item's attachments and returns the owning item together with the attachment; both
// are null when no key matches.
std::pair<Item*, Attachment*> Library::attachment(const std::string& key) {
  for (auto& i : items)
    for (auto& a : i.attachments)
      if (a.key == key) return {&i, &a};
  return {nullptr, nullptr};
}

// Checks the loose notes first, then each item's notes.
bool Library::hasNote(const std::string& key) const {
  auto same = [&](const Note& n) { return n.key == key; };
  if (std::any_of(looseNotes.begin(), looseNotes.end(), same)) return true;
  return std::any_of(items.begin(), items.end(),
                     [&](const Item& i) { return std::any_of(i.notes.begin(), i.notes.end(), same); });
}

// Scans by key and returns null when no collection matches.
Collection* Library::collection(const std::string& key) {
  for (auto& c : collections)
    if (c.key == key) return &c;
  return nullptr;
}

// Hands state and route to fake_catalogue::guardedState, so the library's routes use that guard.
FakeService::Handler guarded(std::shared_ptr<State> state, Route route) {
  return fake_catalogue::guardedState(std::move(state), std::move(route));
}

// Builds the search-result shape. title and date read as "" when unset, and authors is one display
// string per creator. The item's collection keys and tags follow.
Json searchItemJSON(const Item& item) {
  return {{"key", item.key},
          {"itemType", item.itemType},
          {"title", item.field("title")},
          {"date", item.field("date")},
          {"authors", item.authors()},
          {"collections", item.collections},
          {"tags", item.tags}};
}

namespace {

// Built once, on the first call. These are the field lists the item-template route offers for the
// three item types it knows.
const std::map<std::string, std::vector<std::string>>& templateFields() {
  static const std::map<std::string, std::vector<std::string>> fields = {
      {"book", {"title", "date", "publisher", "place", "ISBN"}},
      {"journalArticle", {"title", "date", "publicationTitle", "volume", "issue", "pages", "DOI"}},
      {"manuscript", {"title", "date", "archive", "archiveLocation"}},
  };
  return fields;
}

// Exactly one segment naming a known type gets its field list and the creator types "author" and
// "editor". An unknown type, or any other number of segments, gets an "error" member rather than a
// refusal.
Response itemTemplate(const Request& request, State&) {
  auto segments = segmentsAfter(request.path, "/api/library/item-template/");
  auto found = segments.size() == 1 ? templateFields().find(segments[0]) : templateFields().end();
  if (found == templateFields().end()) return reply({{"error", "Unknown item type."}});
  return reply({{"itemType", found->first}, {"fields", found->second}, {"creatorTypes", {"author", "editor"}}});
}

// creatorType, firstName and lastName are required strings even when a name is given. name is
// optional and is ignored when it is not a string.
Creator creatorFrom(const Json& json) {
  if (!json.is_object()) throw Refusal{422, "A creator must be an object."};
  Creator creator{requiredText(json, "creatorType"), requiredText(json, "firstName"), requiredText(json, "lastName"),
                  std::nullopt};
  if (auto name = json.find("name"); name != json.end() && name->is_string()) creator.name = name->get<std::string>();
  return creator;
}

// Needs fields as an object and item_type as a string; the key comes fresh from
// ZoteroItemKey::make. creators and collection_keys are optional, and each creator goes through
// creatorFrom. The connection is read from the body, and the reply is 201 with the new key.
Response createItem(const Request& request, State& state) {
  Json body = bodyOf(request);
  auto fields = body.find("fields");
  if (fields == body.end() || !fields->is_object()) throw Refusal{422, "\"fields\" is required."};
  Item item{api::ZoteroItemKey::make(), requiredText(body, "item_type"), {}, {}, {}, {}, {}, {}};
  // Every field value must be a JSON string, because get<std::string>() throws on anything else.
  for (const auto& [name, value] : fields->items()) item.fields[name] = value.get<std::string>();
  if (auto creators = body.find("creators"); creators != body.end())
    for (const auto& creator : *creators) item.creators.push_back(creatorFrom(creator));
  if (auto keys = body.find("collection_keys"); keys != body.end())
    item.collections = keys->get<std::vector<std::string>>();
  state.library(bodyConnection(body)).items.push_back(item);
  return reply({{"created", item.key}}, 201);
}

// The case-insensitive (ASCII) containment the fake's search uses.
bool containsFolded(const std::string& text, const std::string& part) {
  // Each byte goes through unsigned char before std::tolower, so bytes above 127 never arrive as
  // negative values. An empty part matches any text, which is what lets an absent q match every
  // item.
  auto fold = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  std::string a(text.size(), ' '), b(part.size(), ' ');
  std::transform(text.begin(), text.end(), a.begin(), fold);
  std::transform(part.begin(), part.end(), b.begin(), fold);
  return a.find(b) != std::string::npos;
}

// Reads the filters from the query. A repeated q, item_type, start or limit keeps its last value,
// while each cond item adds a condition. start defaults to 0 and limit to 50.
Response search(const Request& request, State& state) {
  std::string q, collectionKey;
  std::optional<std::string> itemType;
  std::vector<std::string> conditions;
  bool matchAny = false;
  std::size_t start = 0, limit = 50;
  for (const auto& item : request.query) {
    if (item.name == "q") q = item.value;
    if (item.name == "item_type") itemType = item.value;
    if (item.name == "collection_key") collectionKey = item.value;
    if (item.name == "cond") conditions.push_back(item.value);
    if (item.name == "match") matchAny = item.value == "any";
    if (item.name == "start") start = std::stoul(item.value);
    if (item.name == "limit") limit = std::stoul(item.value);
  }
  Json items = Json::array();
  std::size_t total = 0;
  for (const auto& item : state.library(queryConnection(request)).items) {
    // An empty item_type is treated as no type filter.
    if (itemType && !itemType->empty() && item.itemType != *itemType) continue;
    if (!collectionKey.empty() &&
        std::find(item.collections.begin(), item.collections.end(), collectionKey) == item.collections.end())
      continue;
    std::string authors;
    // q matches, ignoring case, when it occurs in the title or in the author names, which are
    // joined one per line.
    for (const auto& a : item.authors()) authors += a + "\n";
    if (!containsFolded(item.field("title"), q) && !containsFolded(authors, q)) continue;
    auto passes = [&](const std::string& wire) { return matchesCondition(item, wire); };
    // With match=any, an item meeting one condition passes; otherwise it must meet them all. An
    // empty condition list passes every item.
    if (!conditions.empty() && !(matchAny ? std::any_of(conditions.begin(), conditions.end(), passes)
                                          : std::all_of(conditions.begin(), conditions.end(), passes)))
      continue;
    // total counts every match, but only matches from index start onward fill the page, up to
    // limit. With 10 matches, start 2 and limit 3, matches 2 to 4 are returned and total is 10.
    if (total++ >= start && items.size() < limit) items.push_back(searchItemJSON(item));
  }
  // count is the size of this page; total is the size of the whole match set.
  return reply({{"count", items.size()}, {"start", start}, {"total", total}, {"items", items}});
}

}  // namespace

// Understands two wire forms. title:contains:<text> tests the title ignoring case, and
// tag:is:<tag> needs an exact tag; 15 and 7 are the lengths of those prefixes. Any other condition
// passes every item.
bool matchesCondition(const Item& item, const std::string& wire) {
  if (wire.starts_with("title:contains:")) return containsFolded(item.field("title"), wire.substr(15));
  if (wire.starts_with("tag:is:")) {
    const std::string tag = wire.substr(7);
    return std::find(item.tags.begin(), item.tags.end(), tag) != item.tags.end();
  }
  return true;
}

namespace {

// Each attachment is reported as a downloadable imported file, titled by its filename.
// hasSourceContent is true when the item has at least one attachment.
Json childrenJSON(const Item& item) {
  Json attachments = Json::array();
  for (const auto& a : item.attachments)
    attachments.push_back({{"key", a.key},
                           {"title", a.filename},
                           {"filename", a.filename},
                           {"contentType", a.contentType},
                           {"linkMode", "imported_file"},
                           {"downloadable", true}});
  Json notes = Json::array();
  for (const auto& n : item.notes) notes.push_back({{"key", n.key}, {"note", n.html}});
  return {{"item_key", item.key},
          {"hasSourceContent", !item.attachments.empty()},
          {"attachments", std::move(attachments)},
          {"notes", std::move(notes)}};
}

// The item key is checked first, so an unknown key is 404 at any depth. /{key}/children returns
// childrenJSON, /{key} alone returns the merged record, and any other path is 404.
Response readItem(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, "/api/library/items/");
  Item* item = state.library(queryConnection(request)).item(segments[0]);
  if (!item) throw Refusal{404, "No such item."};
  if (segments.size() == 2 && segments[1] == "children") return reply(childrenJSON(*item));
  if (segments.size() != 1) throw Refusal{404, "Not Found"};
  // One address, two models: the search item's keys and the record's together, the creators as
  // one line under both "creators" and "authors".
  Json json = searchItemJSON(*item);
  // Raw fields go in after the search keys, so a field sharing a search key's name overwrites that
  // key.
  for (const auto& [name, value] : item->fields) json[name] = value;
  std::string line;
  // Joins the names with "; ", giving for example "Roe, Ann; Doe". This line replaces the authors
  // array that searchItemJSON set.
  for (const auto& a : item->authors()) line += (line.empty() ? "" : "; ") + a;
  json["creators"] = line;
  json["authors"] = line;
  // numChildren counts attachments plus notes.
  json["numChildren"] = item->attachments.size() + item->notes.size();
  return reply(json);
}

// Only a one-segment path can delete. erase_if returning 0 means no key matched, which is a 404.
// On success the reply's status is set to 204 and its body is cleared.
Response deleteItem(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, "/api/library/items/");
  auto& items = state.library(queryConnection(request)).items;
  if (segments.size() != 1 || !std::erase_if(items, [&](const Item& i) { return i.key == segments[0]; }))
    throw Refusal{404, "No such item."};
  Response response = reply(Json());
  response.status = 204;
  response.body.clear();
  return response;
}

// annotations goes to listAnnotations before any attachment lookup. file returns the stored bytes
// with the stored content type. renditions/html returns the reader page as HTML, and is a 404 when
// the attachment was added without one.
Response attachment(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, "/api/library/attachments/");
  if (segments.size() == 2 && segments[1] == "annotations") return listAnnotations(request, state, segments[0]);
  auto [item, found] = state.library(queryConnection(request)).attachment(segments[0]);
  if (!found) throw Refusal{404, "No such attachment."};
  if (segments.size() == 2 && segments[1] == "file") {
    Response response = reply(Json());
    response.body = found->bytes;
    response.contentType = found->contentType;
    return response;
  }
  if (segments.size() == 3 && segments[1] == "renditions" && segments[2] == "html") {
    if (!found->readerPage) throw Refusal{404, "This attachment has no reader page."};
    Response response = reply(Json());
    response.body = *found->readerPage;
    response.contentType = "text/html; charset=utf-8";
    return response;
  }
  throw Refusal{404, "Not Found"};
}

}  // namespace

// GET and POST on /api/library/items are exact routes for search and create. The trailing-slash
// prefixes reach a single item, item templates and attachments.
void installItemRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  service.onPrefix("GET", "/api/library/item-template/", guarded(state, itemTemplate));
  service.on("POST", "/api/library/items", guarded(state, createItem));
  service.on("GET", "/api/library/items", guarded(state, search));
  service.onPrefix("GET", "/api/library/items/", guarded(state, readItem));
  service.onPrefix("DELETE", "/api/library/items/", guarded(state, deleteItem));
  service.onPrefix("GET", "/api/library/attachments/", guarded(state, attachment));
}

}  // namespace fake_library

// One State is shared by the four route groups, and each handler holds the shared_ptr.
FakeLibrary::FakeLibrary(FakeService& service) : state_(std::make_shared<State>()) {
  fake_library::installItemRoutes(service, state_);
  fake_library::installRecordRoutes(service, state_);
  fake_library::installCollectionRoutes(service, state_);
  fake_library::installAnnotationRoutes(service, state_);
}

FakeLibrary::~FakeLibrary() = default;

// Seeds an item under the routes' mutex. It gets a fresh key and the given fields, and its
// remaining members start empty. Returns the new key.
std::string FakeLibrary::addItem(const std::string& itemType, const std::map<std::string, std::string>& fields,
                                 const std::string& connectionId) {
  std::lock_guard lock(state_->mutex);
  fake_library::Item item{api::ZoteroItemKey::make(), itemType, fields, {}, {}, {}, {}, {}};
  state_->library(connectionId).items.push_back(item);
  return item.key;
}

// Throws std::invalid_argument when the item key is unknown in that connection. Without a
// readerPage, the renditions/html route answers 404 for this attachment. Returns the new
// attachment's key.
std::string FakeLibrary::addAttachment(const std::string& itemKey, const std::string& filename,
                                       const std::string& contentType, std::string bytes,
                                       std::optional<std::string> readerPage, const std::string& connectionId) {
  std::lock_guard lock(state_->mutex);
  fake_library::Item* item = state_->library(connectionId).item(itemKey);
  if (!item) throw std::invalid_argument("FakeLibrary: no item " + itemKey);
  item->attachments.push_back(
      {api::ZoteroItemKey::make(), filename, contentType, std::move(bytes), std::move(readerPage)});
  return item->attachments.back().key;
}

// Throws std::invalid_argument for an unknown item. A tag already present is appended again.
void FakeLibrary::addTag(const std::string& itemKey, const std::string& tag, const std::string& connectionId) {
  std::lock_guard lock(state_->mutex);
  fake_library::Item* item = state_->library(connectionId).item(itemKey);
  if (!item) throw std::invalid_argument("FakeLibrary: no item " + itemKey);
  item->tags.push_back(tag);
}

// Records the citing and cited pair without checking that either key exists.
void FakeLibrary::addCitation(const std::string& citing, const std::string& cited, const std::string& connectionId) {
  std::lock_guard lock(state_->mutex);
  state_->library(connectionId).citations.push_back({citing, cited});
}

// Counts under the same mutex the routes take.
std::size_t FakeLibrary::itemCount(const std::string& connectionId) const {
  std::lock_guard lock(state_->mutex);
  return state_->library(connectionId).items.size();
}

// An unknown item gives an empty list rather than throwing, unlike addTag. Notes come back as
// their stored HTML.
std::vector<std::string> FakeLibrary::notesOf(const std::string& itemKey, const std::string& connectionId) const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  if (const fake_library::Item* item = state_->library(connectionId).item(itemKey))
    for (const auto& note : item->notes) out.push_back(note.html);
  return out;
}

}  // namespace orvale::testkit
