#pragma once

// Single items of the reference library as the service sends them: search and item replies, an
// item's children (attachments, notes, where its text comes from), the template of a new item and
// the creators written when one is made. Replies are read leniently where the service is known to
// vary and strictly elsewhere; a value of the wrong JSON type fails the whole reply unless a
// field says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/media_kinds.hpp"

namespace orvale::api {

// One item as searches, item reads and library queries give it.
struct LibrarySearchItem {
  std::string key{};
  std::string itemType{};
  std::string title{};
  std::string date{};
  // One display line: "creators" when it is text (even empty), else the texts of "authors"
  // joined with "; ", else empty.
  std::string creators{};
  // A list holding anything but texts reads as empty.
  std::vector<std::string> collections{};
  std::vector<std::string> tags{};
  // Never empty when present.
  std::optional<std::string> estcId{};

  static LibrarySearchItem decode(const JSONObjectReader& r);
  // "authors" is never written; "creators" carries the display line.
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibrarySearchItem&) const = default;
};

// One page of items; every key is required.
struct LibrarySearchReply {
  std::int64_t count = 0;
  std::int64_t start = 0;
  std::int64_t total = 0;
  std::vector<LibrarySearchItem> items{};

  static LibrarySearchReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibrarySearchReply&) const = default;
};

// A creator of a new item. `name` is the single-field form; absent and empty differ on the wire.
struct LibraryCreator {
  std::string creatorType{};
  std::string firstName{};
  std::string lastName{};
  std::optional<std::string> name{};

  static LibraryCreator decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryCreator&) const = default;
};

// The service's template for a new item of one type; `error` carries its refusal.
struct LibraryItemTemplate {
  std::optional<std::string> itemType{};
  std::optional<std::vector<std::string>> fields{};
  std::optional<std::vector<std::string>> creatorTypes{};
  std::optional<std::string> error{};

  static LibraryItemTemplate decode(const JSONObjectReader& r);
  bool operator==(const LibraryItemTemplate&) const = default;
};

// One attachment of an item; every key but "md5" is required.
struct LibraryAttachmentRef {
  std::string key{};
  std::string title{};
  std::string filename{};
  std::string contentType{};
  std::string linkMode{};
  bool downloadable = false;
  std::optional<std::string> md5{};

  // The content type mentions "pdf", or the file name ends in ".pdf" (both compared after full
  // Unicode lower-casing).
  bool isPDF() const;
  bool isOpenablePDF() const { return downloadable && isPDF(); }
  std::optional<MediaKind> mediaKind() const;

  static LibraryAttachmentRef decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryAttachmentRef&) const = default;
};

// One note of an item, its content as the service sends it.
struct LibraryNoteRef {
  std::string key{};
  std::string note{};

  static LibraryNoteRef decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryNoteRef&) const = default;
};

// Where the service takes an item's text from; handed on as received.
struct ItemTextSource {
  std::string kind{};
  std::string origin{};
  std::string hand{};
  std::string label{};
  std::int64_t files = 0;
  std::int64_t chars = 0;

  static ItemTextSource decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ItemTextSource&) const = default;
};

// The children of one item. The item key travels as "item_key", unlike its camelCase neighbours.
struct LibraryChildrenReply {
  std::optional<bool> hasSourceContent{};
  std::optional<ItemTextSource> textSource{};
  std::optional<bool> hasImages{};
  std::string itemKey{};
  std::vector<LibraryAttachmentRef> attachments{};
  std::vector<LibraryNoteRef> notes{};

  // The attachments that are openable PDFs, in reply order.
  std::vector<LibraryAttachmentRef> openablePDFs() const;

  static LibraryChildrenReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryChildrenReply&) const = default;
};

}  // namespace orvale::api
