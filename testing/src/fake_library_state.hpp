#pragma once

// The in-memory state behind FakeLibrary and the pieces its route files share. Replies and
// refusals are made with the catalogue fake's helpers.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_catalogue_state.hpp"
#include "orvale/testing/fake_library.hpp"

namespace orvale::testkit::fake_library {

using fake_catalogue::bodyConnection;
using fake_catalogue::bodyOf;
using fake_catalogue::Json;
using fake_catalogue::queryConnection;
using fake_catalogue::Refusal;
using fake_catalogue::reply;
using fake_catalogue::Request;
using fake_catalogue::requiredText;
using fake_catalogue::Response;
using fake_catalogue::segmentsAfter;

struct Creator {
  std::string creatorType;
  std::string firstName;
  std::string lastName;
  std::optional<std::string> name;
  std::string display() const;
};

struct Attachment {
  std::string key;
  std::string filename;
  std::string contentType;
  std::string bytes;
  std::optional<std::string> readerPage;
};

struct Note {
  std::string key;
  std::string html;
};

struct Item {
  std::string key;
  std::string itemType;
  std::map<std::string, std::string> fields;
  std::vector<Creator> creators;
  std::vector<std::string> collections;
  std::vector<std::string> tags;
  std::vector<Attachment> attachments;
  std::vector<Note> notes;

  std::string field(const std::string& name) const;
  // The creators' display names, in order.
  std::vector<std::string> authors() const;
};

struct Citation {
  std::string citing;
  std::string cited;
};

struct Collection {
  std::string key;
  std::string name;
  std::optional<std::string> parentKey;
};

struct Library {
  std::vector<Item> items;  // in creation order
  std::vector<Collection> collections;
  // Annotations by attachment key, each as the service lists it; topics in creation order.
  std::map<std::string, std::vector<Json>> annotations;
  std::vector<Json> topics;
  std::vector<Citation> citations;
  // Notes without a parent item.
  std::vector<Note> looseNotes;

  Item* item(const std::string& key);
  // The item holding an attachment; null when none does.
  std::pair<Item*, Attachment*> attachment(const std::string& key);
  bool hasNote(const std::string& key) const;
  Collection* collection(const std::string& key);
};

}  // namespace orvale::testkit::fake_library

namespace orvale::testkit {

struct FakeLibrary::State {
  std::mutex mutex;
  std::map<std::string, fake_library::Library> libraries;

  fake_library::Library& library(const std::string& connectionId) { return libraries[connectionId]; }
};

}  // namespace orvale::testkit

namespace orvale::testkit::fake_library {

using State = FakeLibrary::State;
using Route = std::function<Response(const Request&, State&)>;

// Checks the bearer token, locks the state, runs the route and turns a Refusal into its reply.
FakeService::Handler guarded(std::shared_ptr<State> state, Route route);

// An item as searches and item reads give it (authors listed, as older services send them).
Json searchItemJSON(const Item& item);

void installItemRoutes(FakeService& service, const std::shared_ptr<State>& state);
// Whether an item passes the listing's conditions ("title:contains:…", "tag:is:…"; others pass).
bool matchesCondition(const Item& item, const std::string& wire);
// GET of an attachment's annotations (its path shares the attachments' prefix).
Response listAnnotations(const Request& request, State& state, const std::string& attachmentKey);
void installAnnotationRoutes(FakeService& service, const std::shared_ptr<State>& state);
void installCollectionRoutes(FakeService& service, const std::shared_ptr<State>& state);
void installRecordRoutes(FakeService& service, const std::shared_ptr<State>& state);

}  // namespace orvale::testkit::fake_library
