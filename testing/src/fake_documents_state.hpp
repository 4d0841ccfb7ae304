#pragma once

// The in-memory writing documents behind FakeDocuments, shared by its document routes and its
// outline routes (nodes, pinned sources, notes).

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_json_route.hpp"
#include "orvale/testing/fake_documents.hpp"

namespace orvale::testkit::fake_documents {

using fake_json::Json;
using fake_json::Request;
using fake_json::Response;

struct Version {
  std::string title;
  std::string body;
  Json sources;  // as the revision sent them
};

struct OutlineNode {
  std::string id{};
  std::optional<std::string> parentId{};
  std::int64_t position = 0;  // among its siblings, 0, 1, … without gaps
  std::string title{};
  std::string synopsis{};
  std::string label{};
  std::string status = "todo";
  bool includeInCompile = true;
  std::int64_t headingLevel = 2;
  std::string body{};
  std::int64_t rev = 1;
  std::int64_t targetWords = 0;
};

struct Pin {
  std::string id{};
  std::string nodeId{};
  std::string itemKey{};
  std::string attachmentKey{};
  std::string locator{};
  std::string quote{};
  std::string role{};
  std::string note{};
  std::string noteId{};
  std::int64_t position = 0;
};

struct Note {
  std::string id{};
  std::string nodeId{};
  std::string text{};
  std::int64_t position = 0;
};

struct Document {
  std::string id;
  std::string kind;
  std::string status = "draft";
  bool filed = false;
  std::vector<Version> versions{};  // version n is versions[n - 1]
  std::vector<OutlineNode> nodes{};
  std::vector<Pin> pins{};
  std::vector<Note> notes{};

  std::int64_t version() const { return static_cast<std::int64_t>(versions.size()); }
  const Version& current() const { return versions.back(); }
};

}  // namespace orvale::testkit::fake_documents

namespace orvale::testkit {

struct FakeDocuments::State {
  std::mutex mutex;
  std::map<std::string, std::vector<fake_documents::Document>> byConnection;
  std::uint64_t lastId = 0;

  std::string newId() {
    char text[40];
    std::snprintf(text, sizeof text, "d0000000-0000-4000-8000-%012llu", static_cast<unsigned long long>(++lastId));
    return text;
  }
  // "n1", "s2", … for the outline's nodes, pins and notes.
  std::string newOutlineId(char prefix) { return prefix + std::to_string(++lastId); }
  std::vector<fake_documents::Document>& documents(const std::string& connectionId) {
    return byConnection[connectionId];
  }
  fake_documents::Document& document(const std::string& connectionId, const std::string& id) {
    for (auto& d : documents(connectionId))
      if (d.id == id) return d;
    throw fake_json::Refused{404, "No such document."};
  }
};

}  // namespace orvale::testkit

namespace orvale::testkit::fake_documents {

// Whether a path segment after the document id belongs to the outline routes.
inline bool isOutlineSegment(const std::string& segment) {
  return segment == "nodes" || segment == "sources" || segment == "notes";
}

// Every outline request: `segments` are the decoded segments after "/api/documents/", the
// document's id first. Runs with the state locked; throws fake_json::Refused.
Response outlineRoute(const Request& request, FakeDocuments::State& state, const std::vector<std::string>& segments);

}  // namespace orvale::testkit::fake_documents
