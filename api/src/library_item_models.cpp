/*
 * Decodes and encodes the library item models shared by search, children and template replies.
 * Search items, search replies, creators, attachment references, notes, text sources and children
 * replies each map one JSON object to a struct. Decoding ranges from strict (`required`), through
 * fields with defaults (`defaulted`, `tolerant`), to optional fields whose absence is kept as an
 * unset value. Encoding mirrors the keys, and absent optionals are skipped with `writeIfPresent`.
 * Attachment references also classify their own file, as PDF or as a media kind. A children reply
 * filters its attachments down to the openable PDFs.
 */
#include "orvale/api/library_item_models.hpp"

#include "orvale/api/json_coding.hpp"
#include "orvale/api/unicode.hpp"

namespace orvale::api {

namespace {

// Joins names with "; ", so {"Smith", "Jones"} becomes "Smith; Jones"; an empty list gives an
// empty line.
std::string joinedAuthors(const std::vector<std::string>& authors) {
  std::string line;
  for (std::size_t i = 0; i < authors.size(); ++i) {
    if (i > 0) line += "; ";
    line += authors[i];
  }
  return line;
}

}  // namespace

LibrarySearchItem LibrarySearchItem::decode(const JSONObjectReader& r) {
  std::string key = r.required<std::string>("key");
  // Older replies list the authors instead of giving the display line.
  std::optional<std::string> creators = r.tolerantOptional<std::string>("creators");
  // When "creators" is not obtained, the line is rebuilt from "authors" with an empty list as
  // fallback. After this step creators always holds a value, which makes the dereference in the
  // return below valid.
  if (!creators) creators = joinedAuthors(r.tolerant<std::vector<std::string>>("authors", {}));
  std::optional<std::string> estcId = r.tolerantOptional<std::string>("estcId");
  // An empty estcId is turned into an unset one, so encode's `writeIfPresent` omits it. A reply
  // with "estcId": "" therefore re-encodes with no estcId key.
  if (estcId && estcId->empty()) estcId.reset();
  return {
      .key = std::move(key),
      .itemType = r.defaulted<std::string>("itemType", ""),
      .title = r.defaulted<std::string>("title", ""),
      .date = r.defaulted<std::string>("date", ""),
      .creators = std::move(*creators),
      .collections = r.tolerant<std::vector<std::string>>("collections", {}),
      .tags = r.tolerant<std::vector<std::string>>("tags", {}),
      .estcId = std::move(estcId),
  };
}

void LibrarySearchItem::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("itemType", itemType);
  w.write("title", title);
  w.write("date", date);
  w.write("creators", creators);
  w.write("collections", collections);
  w.write("tags", tags);
  w.writeIfPresent("estcId", estcId);
}

LibrarySearchReply LibrarySearchReply::decode(const JSONObjectReader& r) {
  return {
      .count = r.required<std::int64_t>("count"),
      .start = r.required<std::int64_t>("start"),
      .total = r.required<std::int64_t>("total"),
      .items = r.required<std::vector<LibrarySearchItem>>("items"),
  };
}

void LibrarySearchReply::encode(JSONObjectWriter& w) const {
  w.write("count", count);
  w.write("start", start);
  w.write("total", total);
  w.write("items", items);
}

LibraryCreator LibraryCreator::decode(const JSONObjectReader& r) {
  return {
      .creatorType = r.required<std::string>("creatorType"),
      .firstName = r.required<std::string>("firstName"),
      .lastName = r.required<std::string>("lastName"),
      .name = r.optional<std::string>("name"),
  };
}

void LibraryCreator::encode(JSONObjectWriter& w) const {
  w.write("creatorType", creatorType);
  w.write("firstName", firstName);
  w.write("lastName", lastName);
  w.writeIfPresent("name", name);
}

// Every field is optional, so a template reply that carries only "error" still decodes.
LibraryItemTemplate LibraryItemTemplate::decode(const JSONObjectReader& r) {
  return {
      .itemType = r.optional<std::string>("itemType"),
      .fields = r.optional<std::vector<std::string>>("fields"),
      .creatorTypes = r.optional<std::vector<std::string>>("creatorTypes"),
      .error = r.optional<std::string>("error"),
  };
}

bool LibraryAttachmentRef::isPDF() const {
  // The content type is matched case-insensitively anywhere in the string, so "Application/PDF"
  // passes. Failing that, a filename ending in ".pdf", in any case, also counts.
  if (unicode::toLower(contentType).find("pdf") != std::string::npos) return true;
  return unicode::toLower(filename).ends_with(".pdf");
}

std::optional<MediaKind> LibraryAttachmentRef::mediaKind() const {
  // `MediaKinds::format` returns a pointer, and a null pointer means neither the content type nor
  // the filename matched a known format.
  const MediaFormat* format = MediaKinds::format(contentType, filename);
  return format ? std::optional(format->kind) : std::nullopt;
}

LibraryAttachmentRef LibraryAttachmentRef::decode(const JSONObjectReader& r) {
  return {
      .key = r.required<std::string>("key"),
      .title = r.required<std::string>("title"),
      .filename = r.required<std::string>("filename"),
      .contentType = r.required<std::string>("contentType"),
      .linkMode = r.required<std::string>("linkMode"),
      .downloadable = r.required<bool>("downloadable"),
      .md5 = r.optional<std::string>("md5"),
  };
}

void LibraryAttachmentRef::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("title", title);
  w.write("filename", filename);
  w.write("contentType", contentType);
  w.write("linkMode", linkMode);
  w.write("downloadable", downloadable);
  w.writeIfPresent("md5", md5);
}

LibraryNoteRef LibraryNoteRef::decode(const JSONObjectReader& r) {
  // Positional order is key, then note; both fall back to an empty string.
  return {r.defaulted<std::string>("key", ""), r.defaulted<std::string>("note", "")};
}

void LibraryNoteRef::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("note", note);
}

ItemTextSource ItemTextSource::decode(const JSONObjectReader& r) {
  return {
      .kind = r.defaulted<std::string>("kind", ""),
      .origin = r.defaulted<std::string>("origin", ""),
      .hand = r.defaulted<std::string>("hand", ""),
      .label = r.defaulted<std::string>("label", ""),
      .files = r.defaulted<std::int64_t>("files", 0),
      .chars = r.defaulted<std::int64_t>("chars", 0),
  };
}

void ItemTextSource::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.write("origin", origin);
  w.write("hand", hand);
  w.write("label", label);
  w.write("files", files);
  w.write("chars", chars);
}

// The result is a copy filtered with `isOpenablePDF`, in the same order as the attachments.
std::vector<LibraryAttachmentRef> LibraryChildrenReply::openablePDFs() const {
  std::vector<LibraryAttachmentRef> out;
  for (const auto& attachment : attachments)
    if (attachment.isOpenablePDF()) out.push_back(attachment);
  return out;
}

// The item key is read from the snake_case "item_key", unlike the camelCase keys beside it.
// Attachments and notes default to empty lists.
LibraryChildrenReply LibraryChildrenReply::decode(const JSONObjectReader& r) {
  return {
      .hasSourceContent = r.optional<bool>("hasSourceContent"),
      .textSource = r.optional<ItemTextSource>("textSource"),
      .hasImages = r.optional<bool>("hasImages"),
      .itemKey = r.defaulted<std::string>("item_key", ""),
      .attachments = r.defaulted<std::vector<LibraryAttachmentRef>>("attachments", {}),
      .notes = r.defaulted<std::vector<LibraryNoteRef>>("notes", {}),
  };
}

// The three optional fields are written only when set, so decoding and re-encoding keeps them
// absent.
void LibraryChildrenReply::encode(JSONObjectWriter& w) const {
  w.write("attachments", attachments);
  w.writeIfPresent("hasSourceContent", hasSourceContent);
  w.writeIfPresent("textSource", textSource);
  w.writeIfPresent("hasImages", hasImages);
  w.write("notes", notes);
  w.write("item_key", itemKey);
}

}  // namespace orvale::api
