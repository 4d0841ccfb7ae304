// The vocabulary, scope, copy and exhibition endpoints end to end against the loopback fake.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_workspace.hpp"

namespace orvale::api {
namespace {

using testkit::FakeService;
using testkit::FakeWorkspace;

// Every test gets a fresh fake service, a workspace fake over it, and a client whose token
// provider always returns "tok".
class WorkspaceLoopback : public ::testing::Test {
 protected:
  // Declared first, because the two members below use it in their initializers.
  FakeService service;
  FakeWorkspace workspace{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
};

TEST_F(WorkspaceLoopback, VocabularyLifecycle) {
  // Created under connection p1, so the listing with no connection further down must come back
  // empty.
  auto created = client.createVocabulary("Colours", {"red", "green"}, "p1");
  EXPECT_EQ(created.connectionId, "p1");
  EXPECT_EQ(created.usedBy, std::vector<VocabularyUse>{});
  EXPECT_EQ(client.vocabularies("p1"), std::vector{created});
  EXPECT_TRUE(client.vocabularies().empty()) << "another connection's vocabularies are separate";

  // Only the terms are replaced; the name stays as it was.
  auto changed = client.updateVocabulary(
      created.id, {.terms = VocabularyUpdate::Terms::replaceWith({"blue"}), .connectionId = "p1"});
  EXPECT_EQ(changed.terms, std::vector<std::string>{"blue"});
  EXPECT_EQ(changed.name, "Colours");
  EXPECT_EQ(client.vocabulary(created.id, "p1"), changed);

  client.deleteVocabulary(created.id, "p1");
  EXPECT_TRUE(client.vocabularies("p1").empty());
}

TEST_F(WorkspaceLoopback, ScopeACollectionAndCopyItems) {
  workspace.addConnection("p1", "Letters");
  workspace.addCollection("p1", "K1", "Inbox");
  workspace.addCollection("p1", "K2", "Archive");
  EXPECT_EQ(client.projectCollections("p1"), (std::vector<ProjectCollection>{{"K1", "Inbox"}, {"K2", "Archive"}}));

  EXPECT_EQ(client.setProjectScope("p1", "K2").collectionKey, "K2");
  auto row = client.setProjectScope("p1", std::nullopt);
  EXPECT_EQ(row.id, "p1");
  EXPECT_FALSE(row.collectionKey);

  auto job = client.copyItems({"A", "B", "C"}, "p1", "p2");
  EXPECT_FALSE(job.isFinished());
  int reads = 0;
  // Capped at ten reads so that a job which never finishes fails the test instead of hanging it.
  while (!job.isFinished() && reads < 10) {
    job = client.itemCopy(job.id);
    ++reads;
  }
  // The job must finish on exactly the read count the fake uses.
  EXPECT_EQ(reads, FakeWorkspace::kCopyReadsUntilDone);
  EXPECT_EQ(job.status, "done");
  EXPECT_EQ(job.copied, 3);
  EXPECT_EQ(job.destinationId, "p2");
}

TEST_F(WorkspaceLoopback, ExhibitionsOfAConnection) {
  workspace.addExhibition("p1", "e1", "Letters of 1850", "published");
  workspace.addExhibition("p1", "e2", "Drafts", "draft");
  workspace.addExhibition("p2", "e3", "Elsewhere", "published");
  // Only p1's two exhibitions come back, in the order they were added, so e3 is left out.
  auto list = client.exhibitions("p1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].isPublished());
  EXPECT_EQ(list[0].url, "https://exhibitions.example/e1");
  EXPECT_FALSE(list[1].isPublished());
  // An empty connection id selects none of the exhibitions above.
  EXPECT_TRUE(client.exhibitions("").empty());
}

}  // namespace
}  // namespace orvale::api
