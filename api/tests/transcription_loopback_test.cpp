// The transcription road through libcurl against the loopback fake service: state, segmenting,
// saving against a version, page readings as event streams, and snapshots.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/fake_transcription.hpp"

namespace orvale::api {
namespace {

using testkit::FakeService;
using testkit::FakeTranscription;
using TranscriptionEvent = TranscriptionStreamEvent;

// Each test builds its own fixture, so the fake service, its transcription store and the client
// all start empty. The service is declared first, so it exists before the store and the client are
// built from it. The client's token callback hands back "tok" on every request.
struct TranscriptionLoopback {
  FakeService service;
  FakeTranscription transcriptions{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};

  // Calls next() until it yields an empty optional and keeps the events in arrival order. An error
  // raised by next() leaves drain as an exception, so only streams that should finish cleanly are
  // drained.
  std::vector<TranscriptionEvent> drain(TranscriptionEventStream& stream) {
    std::vector<TranscriptionEvent> events;
    while (auto event = stream.next()) events.push_back(std::move(*event));
    return events;
  }
};

TEST(TranscriptionOnLoopback, SegmentsSavesReadsAndRestoresAPage) {
  TranscriptionLoopback f;
  // Before anything is segmented, the state carries no transcription.
  EXPECT_FALSE(f.client.transcription("K1", "S1", "c1").transcription);

  // Segmenting canvas 4 yields one page labelled "5" with two lines, at version 1. Labels default
  // to the canvas number plus one.
  ManuscriptTranscription segmented = f.client.segmentTranscription("K1", "S1", 4, "c1");
  ASSERT_EQ(segmented.pages.size(), 1u);
  EXPECT_EQ(segmented.pages[0].label, "5");
  ASSERT_EQ(segmented.pages[0].lines.size(), 2u);
  EXPECT_EQ(segmented.version, 1);

  // The edit works on a copy of the segmented pages, so segmented itself still holds version 1 for
  // the stale save below.
  std::vector<TranscriptionPage> pages = segmented.pages;
  pages[0].lines[0].text = "d\u00F1s noster";
  // The alternative spans scalars 0 to 3 of "dñs noster", which is exactly "dñs", and offers
  // "dominus" for it.
  pages[0].lines[0].alternatives = {{0, 3, {"dominus"}}};
  // Applying option 0 with "dominus" rewrites that span, so the saved text reads "dominus noster".
  pages[0].lines[0] = pages[0].lines[0].applying(0, "dominus");
  // Saving against version 1 moves the stored transcription to version 2.
  ManuscriptTranscription saved = f.client.saveTranscription("K1", "S1", pages, segmented.version, "c1");
  EXPECT_EQ(saved.version, 2);
  EXPECT_EQ(saved.pages[0].lines[0].text, "dominus noster");
  // A save against the old version is refused by the service.
  try {
    // This is sent against version 1 while the store is at 2, so it must throw OrvaleAPIError with
    // status 409 rather than overwrite.
    f.client.saveTranscription("K1", "S1", pages, segmented.version, "c1");
    ADD_FAILURE() << "a stale save was accepted";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.status(), 409);
  }

  // The state reads back exactly the saved pages, and the fake reports kraken as available.
  TranscriptionState state = f.client.transcription("K1", "S1", "c1");
  ASSERT_TRUE(state.transcription);
  EXPECT_EQ(state.transcription->pages, saved.pages);
  EXPECT_TRUE(state.krakenAvailable);

  // A snapshot, a change, and the restore bringing the text back.
  TranscriptionSnapshot snapshot = f.client.createTranscriptionSnapshot("K1", "S1", "before", "c1");
  // The list holds only the snapshot just made, equal to it field for field.
  EXPECT_EQ(f.client.transcriptionSnapshots("K1", "S1", "c1"), std::vector<TranscriptionSnapshot>{snapshot});
  pages = saved.pages;
  pages[0].lines[0].text = "changed";
  // This save moves the version from 2 to 3; the snapshot still holds version 2's pages.
  f.client.saveTranscription("K1", "S1", pages, saved.version, "c1");
  // The detail gives back the label and the pages as they stood when the snapshot was taken,
  // before the text became "changed".
  TranscriptionSnapshotDetail detail = f.client.transcriptionSnapshot(snapshot.id, "K1", "S1", "c1");
  EXPECT_EQ(detail.label, "before");
  EXPECT_EQ(detail.pages, saved.pages);
  // Restoring brings the snapshot's text back as a new save, so the version goes from 3 to 4
  // rather than back to 2. The fake's own store must agree.
  ManuscriptTranscription restored = f.client.restoreTranscriptionSnapshot(snapshot.id, "K1", "S1", "c1");
  EXPECT_EQ(restored.pages[0].lines[0].text, "dominus noster");
  EXPECT_EQ(restored.version, 4);
  EXPECT_EQ(f.transcriptions.version("K1", "S1", "c1"), 4);
}

TEST(TranscriptionOnLoopback, ReadingsStreamUntilTheCloseOrEndAtAnError) {
  TranscriptionLoopback f;
  f.client.segmentTranscription("K1", "", 0);
  // Scripted readings are answered in order, one per readTranscription call. The first keeps
  // sending after its done frame. The second has an error followed by a done frame that must never
  // arrive. The third uses CRLF line ends and an error whose data has no message.
  f.transcriptions.scriptReading(
      {{"event: status\ndata: {\"stage\":\"reading\",\"detail\":\"1/2\"}\n\n",
        "event: transcription\ndata: {\"id\":\"t9\",\"version\":5}\n\n", "event: done\ndata: {\"lines\":2}\n\n",
        "event: status\ndata: {\"stage\":\"after\"}\n\n"},
       false});
  f.transcriptions.scriptReading(
      {{"event: status\ndata: {\"stage\":\"reading\"}\n\n",
        "event: error\ndata: {\"message\":\"The model is not loaded.\"}\n\n", "event: done\ndata: {\"lines\":0}\n\n"},
       true});
  f.transcriptions.scriptReading({{"event: error\r\ndata: {}\r\n\r\n"}, true});

  // Only this call passes a model id. The recorded body shows it as model_id after canvas,
  // item_key and source_key, and the nullopt fourth argument adds no key.
  auto first = f.client.readTranscription("K1", "", 0, std::nullopt, "m1");
  // The expected transcription holds only the id and version from the frame, with every other
  // field at its default.
  ManuscriptTranscription read;
  read.id = "t9";
  read.version = 5;
  // The status "after" is still delivered, so a done event does not end a stream; only the service
  // closing it does.
  EXPECT_EQ(f.drain(first), (std::vector<TranscriptionEvent>{
                                TranscriptionEvent::status("reading", "1/2"), TranscriptionEvent::transcription(read),
                                TranscriptionEvent::done(2), TranscriptionEvent::status("after")}));

  auto second = f.client.readTranscription("K1", "", 0);
  // The status before the error arrives as a normal event.
  EXPECT_EQ(second.next(), TranscriptionEvent::status("reading"));
  try {
    // The error frame surfaces as TranscriptionStreamError carrying the frame's message, and the
    // done frame behind it is never delivered.
    second.next();
    ADD_FAILURE() << "the error did not end the stream";
  } catch (const TranscriptionStreamError& e) {
    EXPECT_STREQ(e.what(), "The model is not loaded.");
  }
  // Once an error has ended the stream, further next() calls return nothing instead of reading on.
  EXPECT_EQ(second.next(), std::nullopt);

  auto third = f.client.readTranscription("K1", "", 0);
  try {
    // An error whose data has no message still ends the stream, with kTranscriptionStoppedMessage
    // as its text, even with CRLF line ends.
    third.next();
    ADD_FAILURE() << "an error without a message did not end the stream";
  } catch (const TranscriptionStreamError& e) {
    EXPECT_EQ(e.message(), kTranscriptionStoppedMessage);
  }

  // Both erroring readings were let go while the service was still sending.
  for (int i = 0; i < 15000 && f.transcriptions.readingsLeftByClient() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above polls every 10 ms for at most 15,000 rounds (150 seconds) and stops as soon as
  // the fake has counted both erroring readings as dropped.
  EXPECT_EQ(f.transcriptions.readingsLeftByClient(), 2);

  auto requests = f.service.requestsTo("/api/library/manuscripts/transcription/read");
  // All three readings post to the same path and are recorded in call order.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, R"({"canvas":0,"item_key":"K1","source_key":"","model_id":"m1"})");
  // A reading asks for an event stream.
  EXPECT_EQ(requests[0].headers.get("Accept"), "text/event-stream");
}

TEST(TranscriptionOnLoopback, ADefaultReadingCarriesTheStoredTranscription) {
  TranscriptionLoopback f;
  ManuscriptTranscription segmented = f.client.segmentTranscription("K2", "S", 1);
  // With nothing scripted, the fake answers a reading with status "reading", then the stored
  // transcription exactly as segmentation returned it, then done with 2.
  auto stream = f.client.readTranscription("K2", "S", 1);
  EXPECT_EQ(f.drain(stream), (std::vector<TranscriptionEvent>{TranscriptionEvent::status("reading"),
                                                              TranscriptionEvent::transcription(segmented),
                                                              TranscriptionEvent::done(2)}));
}

// A reading's event carries the whole transcription as it stands: one of 1,000 pages (about
// 18 MB, past the answer stream's cap) comes through as transcription() would read it.
TEST(TranscriptionOnLoopback, AThousandPageTranscriptionComesThroughAReading) {
  TranscriptionLoopback f;
  // Builds 1,000 pages of 24 lines of 700 characters each, about 16.8 million text bytes before
  // the JSON around them. Line l is filled with 'a' + l, so the last line, l = 23, is 700 'x's
  // with id "p999l23".
  std::string json = R"({"id":"t1000","version":3,"pages":[)";
  for (int p = 0; p < 1000; ++p) {
    json += (p ? ",{" : "{") + std::string(R"("canvas":)") + std::to_string(p) + R"(,"lines":[)";
    for (int l = 0; l < 24; ++l)
      json += (l ? ",{" : "{") + std::string(R"("id":"p)") + std::to_string(p) + "l" + std::to_string(l) +
              R"(","order":)" + std::to_string(l) + R"(,"text":")" + std::string(700, static_cast<char>('a' + l)) +
              "\"}";
    json += "]}";
  }
  json += "]}";
  // This guards the premise: the single transcription frame is larger than
  // kMaximumEventFrameBytes, so the reading must deliver a frame over that size.
  ASSERT_GT(json.size(), kMaximumEventFrameBytes);
  f.transcriptions.scriptReading(
      {{"event: status\ndata: {\"stage\":\"reading\"}\n\n", "event: transcription\ndata: " + json + "\n\n",
        "event: done\ndata: {\"lines\":24}\n\n"},
       false});
  auto stream = f.client.readTranscription("K1", "S1", 0);
  EXPECT_EQ(stream.next(), TranscriptionEvent::status("reading"));
  auto event = stream.next();
  ASSERT_TRUE(event);
  // The event's value is a variant; get_if gives null unless it holds the Transcription
  // alternative.
  auto* read = std::get_if<TranscriptionEvent::Transcription>(&event->value);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value.id, "t1000");
  ASSERT_EQ(read->value.pages.size(), 1000u);
  const TranscriptionLine& last = read->value.pages.back().lines.back();
  EXPECT_EQ(last.id, "p999l23");
  EXPECT_EQ(last.text, std::string(700, 'x'));
  // The done frame follows, and the stream then ends when the service closes it.
  EXPECT_EQ(stream.next(), TranscriptionEvent::done(24));
  EXPECT_EQ(stream.next(), std::nullopt);
}

}  // namespace
}  // namespace orvale::api
