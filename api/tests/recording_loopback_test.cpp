// Recordings through libcurl against the loopback fake service: the stream address, a
// transcription asked for and waited on, its dialogue, a renamed speaker saved back.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_recordings.hpp"
#include "orvale/testing/fake_service.hpp"

namespace orvale::api {
namespace {

// Runs a recording through the client over real HTTP against the loopback fake. It gets the stream
// URL and asks for a transcription, then polls the transcript until its job is no longer active.
// It builds the dialogue from the segments, renames one speaker and saves the result back. The
// requests the client sent are read back from the service to check the encoded target and an empty
// transcription request. The save bumps the transcript version to 2, and a fresh read returns the
// renamed speaker.
TEST(RecordingsOnLoopback, TranscribeReadRenameAndSave) {
  testkit::FakeService service;
  testkit::FakeRecordings recordings{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};

  // The key's space is percent-encoded in the request target, while the URL the fake returns keeps
  // it as is.
  EXPECT_EQ(client.attachmentStreamURL("REC 1", "c1", true).url, "https://media.example/REC 1.mp4");
  auto streamRequest = service.requests().back();
  EXPECT_EQ(streamRequest.target, "/api/library/attachments/REC%201/stream-url?connection_id=c1&retry_copy=true");

  // Asking for a transcription sends no body and no Content-Type header.
  client.requestTranscription("REC 1", "c1");
  auto transcribe = service.requests().back();
  EXPECT_TRUE(transcribe.body.empty());
  EXPECT_FALSE(transcribe.headers.get("Content-Type"));

  TranscriptReply reply = client.attachmentTranscript("REC 1", "c1");
  // Reads the transcript up to ten times in all and stops as soon as the job is no longer active.
  for (int reads = 1; reply.job.isActive() && reads < 10; ++reads) reply = client.attachmentTranscript("REC 1", "c1");
  ASSERT_FALSE(reply.job.isActive());
  ASSERT_TRUE(reply.available);
  ASSERT_EQ(reply.segments.size(), 3u);

  // The three segments become a turn, a visual marker at 1300 ms, and a turn with a single line.
  auto dialogue = TranscriptDialogue::build(reply.segments);
  ASSERT_EQ(dialogue.size(), 3u);
  EXPECT_EQ(std::get<TranscriptDialogue::Turn>(dialogue[0]).speaker, "Speaker 1");
  EXPECT_EQ(std::get<TranscriptDialogue::Seen>(dialogue[1]).atMs, 1300);
  EXPECT_EQ(std::get<TranscriptDialogue::Turn>(dialogue[2]).lines.size(), 1u);

  // " Ann " is saved trimmed as "Ann". The visual segment keeps an empty speaker, and the read
  // after the save passes no connection.
  auto renamed = TranscriptTiming::renameSpeaker(reply.segments, "Speaker 1", " Ann ");
  TranscriptReply saved = client.saveTranscript("REC 1", renamed, "c1");
  EXPECT_EQ(saved.version, 2);
  EXPECT_EQ(saved.speakers, std::vector<std::string>{"Ann"});
  TranscriptReply again = client.attachmentTranscript("REC 1");
  ASSERT_EQ(again.segments.size(), 3u);
  EXPECT_EQ(again.segments[0].speaker, "Ann");
  EXPECT_EQ(again.segments[1].kind, "visual");
  EXPECT_EQ(again.segments[1].speaker, "");
}

}  // namespace
}  // namespace orvale::api
