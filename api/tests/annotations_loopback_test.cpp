// Annotations and topics end to end: libcurl against the fake library on loopback.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_library.hpp"

namespace orvale::api {
namespace {

// Runs one annotation through its whole life against FakeLibrary over loopback HTTP, all under the
// connection "project-1". The test seeds an item and a PDF attachment, then creates a topic whose
// name keeps its surrounding spaces. It creates an annotation on page 2, lists it and checks that
// the rects and page label come back unchanged. It then files the annotation under the topic,
// changes its comment and colour, and lists it again to see both changes kept. Finally it deletes
// the annotation and checks that the list is empty while the attachment's file is still served.
TEST(AnnotationsLoopback, TopicsAndTheLifeOfOneAnnotation) {
  testkit::FakeService service;
  testkit::FakeLibrary library{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  const std::string connection = "project-1";
  const std::string item = library.addItem("book", {{"title", "Herbal"}}, connection);
  const std::string attachment =
      library.addAttachment(item, "herbal.pdf", "application/pdf", "%PDF", std::nullopt, connection);

  auto topic = client.createTopic(" Botany ", connection);
  EXPECT_EQ(topic.name, " Botany ");
  auto topics = client.topics(connection);
  ASSERT_EQ(topics.topics.size(), 1u);
  EXPECT_EQ(topics.topics[0].id, topic.id);

  // Each rect is page, x0, y0, x1, y1, so this rect puts the annotation on page 2, which
  // created.page reports back.
  AnnotationDraftIn draft{{{2, 72, 100, 300, 120}},
                          841.89,
                          "Of the rose",
                          "",
                          std::string(toRaw(kDefaultHighlightColour)),
                          "highlight",
                          "ii",
                          {},
                          connection,
                          std::nullopt};
  auto created = client.createAnnotation(attachment, draft);
  EXPECT_EQ(created.attachmentKey, attachment);
  EXPECT_EQ(created.page, 2);

  // The listing passes the same 841.89 page height the draft was created with.
  auto listed = client.attachmentAnnotations(attachment, 841.89, connection);
  EXPECT_EQ(listed.count, 1);
  ASSERT_EQ(listed.annotations.size(), 1u);
  EXPECT_EQ(listed.annotations[0].key, created.created);
  EXPECT_EQ(listed.annotations[0].rects, draft.rects);
  EXPECT_EQ(listed.annotations[0].pageLabel, "ii");

  auto filed = client.setAnnotationTopics(attachment, created.created, {topic.id}, connection);
  EXPECT_EQ(filed.topicIds, std::vector<std::string>{topic.id});

  auto changed = client.updateAnnotation(attachment, created.created, "Note the thorns",
                                         std::string(toRaw(HighlightColour::red)), connection);
  EXPECT_EQ(fromRaw<HighlightColour>(changed.colour), HighlightColour::red);
  // The list is fetched again to show that the update was stored and that the topic filed earlier
  // was kept.
  auto annotation = client.attachmentAnnotations(attachment, 841.89, connection).annotations.at(0);
  EXPECT_EQ(annotation.comment, "Note the thorns");
  EXPECT_EQ(annotation.topicIds, std::vector<std::string>{topic.id});

  EXPECT_EQ(client.deleteAnnotation(attachment, created.created, connection).deleted, created.created);
  EXPECT_TRUE(client.attachmentAnnotations(attachment, 841.89, connection).annotations.empty());
  // The attachment's file is fetched last to check that deleting annotations does not touch it.
  EXPECT_EQ(client.attachmentFileData(attachment, connection), "%PDF") << "files still served beside annotations";
}

}  // namespace
}  // namespace orvale::api
