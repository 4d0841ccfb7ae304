// A recording's transcript arranged for reading and playback: description cues, speaker turns,
// current segments, speaking time, clocks and renaming.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "decoding_table.hpp"
#include "orvale/api/transcript_dialogue.hpp"

namespace orvale::api {
namespace {

// Checks the helpers that turn a flat list of speech and visual-description segments into
// dialogue: where each description is cued in the silence after speech, how speech groups into
// speaker turns with descriptions between them, which segment is current at a moment, how long
// text takes to speak, clock labels and speaker renaming. dialogueSpeech and dialogueVisual build
// the two kinds, and a segment counts as visual only through its kind "visual". Cue placement is
// checked both against fixed cases and against cuesByPasses, a slower reference, on random
// transcripts. These limits drive the cases that must saturate rather than overflow.
constexpr std::int64_t kTimingMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kTimingMin = std::numeric_limits<std::int64_t>::min();

TranscriptSegment dialogueSpeech(std::int64_t start, std::int64_t end,
                                 std::optional<std::string> speaker = std::nullopt, std::string text = "words") {
  // Positional fields are start, end, text, speaker, kind and label. Speech leaves kind and label
  // empty.
  return {start, end, std::move(text), std::move(speaker), std::nullopt, std::nullopt};
}

TranscriptSegment dialogueVisual(std::int64_t start, std::int64_t end, std::string text = "a scene") {
  return {start, end, std::move(text), std::nullopt, "visual", std::nullopt};
}

using DialogueCue = TranscriptDialogue::Cue;
using DialogueTurn = TranscriptDialogue::Turn;
using DialogueSeen = TranscriptDialogue::Seen;

TEST(TranscriptDialogue, CuesWaitForSilence) {
  struct Case {
    std::string name;
    std::vector<TranscriptSegment> segments;
    std::int64_t durationMs;
    std::vector<DialogueCue> cues;
  };
  // A cue holds the segment index, its time, the length of the silence and the text. In the first
  // case the description starts at 5000, inside speech 4000–6500, so it moves to 6500. The next
  // speech at 9000 leaves a gap of 2500.
  const std::vector<Case> cases = {
      {"moved to the end of the speech, next speech at 9000",
       {dialogueSpeech(4000, 6500), dialogueVisual(5000, 5500), dialogueSpeech(9000, 9500)},
       20000,
       {{1, 6500, 2500, "a scene"}}},
      {"no later speech: the duration ends the gap",
       {dialogueSpeech(4000, 6500), dialogueVisual(5000, 5500)},
       8000,
       {{1, 6500, 1500, "a scene"}}},
      {"a duration before the cue gives no gap",
       {dialogueSpeech(4000, 6500), dialogueVisual(5000, 5500)},
       6000,
       {{1, 6500, 0, "a scene"}}},
      {"equal times ordered by index",
       {dialogueVisual(7000, 8000, "b"), dialogueSpeech(4000, 7000), dialogueVisual(5000, 5100, "a")},
       7000,
       {{0, 7000, 0, "b"}, {2, 7000, 0, "a"}}},
      {"a start at a speech's start is not moved",
       {dialogueSpeech(3000, 4000), dialogueVisual(3000, 3500)},
       5000,
       {{1, 3000, 0, "a scene"}}},
      {"moved once only",
       {dialogueSpeech(0, 10), dialogueSpeech(5, 20), dialogueVisual(2, 3)},
       100,
       {{2, 10, 90, "a scene"}}},
      {"times at the limits do not overflow",
       {dialogueVisual(kTimingMin, 0)},
       kTimingMax,
       {{0, kTimingMin, kTimingMax, "a scene"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In "moved once only" the description at 2 moves to 10, the end of speech 0–10. Time 10 lies
    // inside speech 5–20 but is not moved again. No speech starts at 10 or later, so the gap runs
    // to the duration: 100 − 10 = 90.
    EXPECT_EQ(TranscriptDialogue::descriptionCues(c.segments, c.durationMs), c.cues);
  }
}

// The cues as first written down: for each description, a pass over the speech to find the one
// it starts inside, and another for the next speech after it.
std::vector<DialogueCue> cuesByPasses(const std::vector<TranscriptSegment>& segments, std::int64_t durationMs) {
  // Each description scans all speech in list order, so when several speeches enclose its start,
  // the first one listed decides the move.
  std::vector<DialogueCue> cues;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!segments[i].isVisual()) continue;
    std::int64_t t = segments[i].startMs;
    for (const auto& speech : segments)
      if (!speech.isVisual() && speech.startMs < t && t < speech.endMs) {
        // The bounds are strict: a start equal to a speech's start or end is not inside it, as the
        // case at 3000 shows.
        t = speech.endMs;
        break;
      }
    // With no later speech the gap ends at the duration, but never before the cue time.
    std::int64_t gapEnd = std::max(durationMs, t);
    for (const auto& speech : segments)
      if (!speech.isVisual() && speech.startMs >= t) {
        gapEnd = speech.startMs;
        break;
      }
    cues.push_back({static_cast<std::int64_t>(i), t, std::max<std::int64_t>(gapEnd - t, 0), segments[i].text});
  }
  // Sorts by time, with ties broken by segment index, as in the equal-times case.
  std::stable_sort(cues.begin(), cues.end(), [](const DialogueCue& a, const DialogueCue& b) {
    return a.atMs != b.atMs ? a.atMs < b.atMs : a.index < b.index;
  });
  return cues;
}

TEST(TranscriptDialogue, CuesAgreeWithPassesOverTheSpeechOnRandomTranscripts) {
  // Few distinct times, so starts and ends coincide, speech overlaps and comes out of order.
  std::mt19937 random(7);
  // A fixed seed makes every round repeatable, and the round number in the failure message finds
  // the one that failed.
  for (int round = 0; round < 3000; ++round) {
    std::vector<TranscriptSegment> segments;
    const std::size_t size = random() % 14;
    for (std::size_t i = 0; i < size; ++i) {
      const std::int64_t start = random() % 12;
      // Ends range from one before the start to four after it, so empty and reversed segments
      // occur.
      const std::int64_t end = start + static_cast<std::int64_t>(random() % 6) - 1;
      // About one segment in three is visual. Its text is its index, so cues from different
      // descriptions differ.
      segments.push_back(random() % 3 ? dialogueSpeech(start, end) : dialogueVisual(start, end, std::to_string(i)));
    }
    const std::int64_t duration = random() % 20;
    ASSERT_EQ(TranscriptDialogue::descriptionCues(segments, duration), cuesByPasses(segments, duration))
        << "round " << round;
  }
}

TEST(TranscriptDialogue, BuildsTurnsAndDescriptions) {
  using Items = std::vector<TranscriptDialogue::Item>;
  const auto ann1 = dialogueSpeech(0, 1000, "Ann");
  const auto ann2 = dialogueSpeech(9000, 9500, "Ann");
  // The same named speaker stays in one turn however long the pause, here 1000 to 9000.
  EXPECT_EQ(TranscriptDialogue::build({ann1, ann2}), (Items{DialogueTurn{"Ann", {{0, ann1}, {1, ann2}}}}));

  const auto anon1 = dialogueSpeech(0, 1000);
  const auto anon2 = dialogueSpeech(9000, 9500);
  // Without a speaker, the pause of 8000 ms splits the two into separate turns.
  EXPECT_EQ(TranscriptDialogue::build({anon1, anon2}),
            (Items{DialogueTurn{"", {{0, anon1}}}, DialogueTurn{"", {{1, anon2}}}}));
  const auto close = dialogueSpeech(2999, 3500);
  const auto far = dialogueSpeech(5500, 6000);
  // Pauses run from the previous end. 1000 to 2999 is 1999 ms and keeps the turn, while 3500 to
  // 5500 is 2000 ms and starts a new one. The zero-length segment at 1000 stays in the turn.
  EXPECT_EQ(TranscriptDialogue::build({anon1, dialogueSpeech(1000, 1000), close, far}),
            (Items{DialogueTurn{"", {{0, anon1}, {1, dialogueSpeech(1000, 1000)}, {2, close}}},
                   DialogueTurn{"", {{3, far}}}}))
      << "a pause of 1999 ms keeps the turn, one of 2000 ms starts another";

  // A description at 3000 between speech ending at 2500 and speech at 3000 splits the speaker.
  const auto before = dialogueSpeech(0, 2500, "Ann");
  const auto scene = dialogueVisual(3000, 3200);
  const auto after = dialogueSpeech(3000, 4000, "Ann");
  // Seen holds the description's index and its cue time. Here the cue is 3000, its own start,
  // since no speech encloses it.
  EXPECT_EQ(
      TranscriptDialogue::build({before, scene, after}),
      (Items{DialogueTurn{"Ann", {{0, before}}}, DialogueSeen{1, 3000, scene}, DialogueTurn{"Ann", {{2, after}}}}));

  const auto late = dialogueVisual(9000, 9100, "late");
  const auto early = dialogueVisual(100, 200, "early");
  // Descriptions alone come out in cue order, early at 100 before late at 9000, each keeping its
  // index in the list.
  EXPECT_EQ(TranscriptDialogue::build({late, early}),
            (Items{DialogueSeen{1, 100, early}, DialogueSeen{0, 9000, late}}));
  EXPECT_EQ(TranscriptDialogue::build({}), Items{});
  // A speaker change closes the turn; pauses at the limits saturate.
  const auto minStart = dialogueSpeech(kTimingMin, kTimingMin);
  const auto maxEnd = dialogueSpeech(kTimingMax, kTimingMax);
  // maxEnd and minStart stay in one anonymous turn, and Bo's change of speaker adds the second
  // item.
  EXPECT_EQ(TranscriptDialogue::build({maxEnd, minStart, dialogueSpeech(0, 1, "Bo")}).size(), 2u);
}

TEST(TranscriptDialogue, CurrentSegmentsAndSpeakingTime) {
  const std::vector<TranscriptSegment> segments = {dialogueSpeech(0, 1000), dialogueVisual(500, 2000),
                                                   dialogueSpeech(1500, 1800)};
  // The result is the last speech segment that has started, even after it has ended. At 99999 that
  // is index 2. At 1000, with 1500 not yet reached, it is index 0. The visual segment is never
  // returned.
  EXPECT_EQ(TranscriptDialogue::currentSpeech(segments, 99999), 2);
  EXPECT_EQ(TranscriptDialogue::currentSpeech(segments, 1000), 0);
  EXPECT_EQ(TranscriptDialogue::currentSpeech(segments, -1), std::nullopt);
  // Scenes are end-exclusive: the visual segment 500–2000 is current at 1999 but not at 2000.
  EXPECT_EQ(TranscriptDialogue::currentScene(segments, 1999), 1);
  EXPECT_EQ(TranscriptDialogue::currentScene(segments, 2000), std::nullopt);

  struct Case {
    std::string text;
    double rate;
    std::int64_t ms;
  };
  // Each word takes 400 ms divided by the rate. Three words at rate 2 give 600, one at rate 3
  // gives 133, and one at 0.8 gives 500. Words split on Unicode whitespace, including no-break
  // space, the line separator, the ideographic space and NEL.
  const std::vector<Case> cases = {
      {"one two  three", 2, 600},
      {"a", 3, 133},
      {"", 1, 0},
      {" \u00A0\u2028\n", 1, 0},
      {"a\u3000b\u0085c", 1, 1200},
      {"a", 0.8, 500},
      {"a", 0, 400},
      {"a", -1, 400},
      {"a", std::nan(""), 400},
      {"a", std::numeric_limits<double>::infinity(), 400},
      {"a b", 1e-300, kTimingMax},
  };
  // A rate of zero or below, NaN or infinity counts as 1, giving 400 ms a word. A tiny rate
  // saturates at kTimingMax.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.rate));
    EXPECT_EQ(TranscriptDialogue::speakingMs(c.text, c.rate), c.ms);
  }
}

TEST(TranscriptTiming, CurrentIndexClockAndRenaming) {
  // Sorted by start, with two segments starting at 10 and a gap from 30 to 50.
  const std::vector<TranscriptSegment> ordered = {dialogueSpeech(0, 10), dialogueSpeech(10, 20), dialogueSpeech(10, 30),
                                                  dialogueSpeech(50, 60)};
  EXPECT_EQ(TranscriptTiming::currentIndex({}, 5), std::nullopt);
  EXPECT_EQ(TranscriptTiming::currentIndex({dialogueSpeech(5, 6)}, 4), std::nullopt);
  EXPECT_EQ(TranscriptTiming::currentIndex({dialogueSpeech(5, 6)}, 5), 0);
  // Among equal starts the later index wins. A segment stays current through a gap until the next
  // start, so 49 still gives 2.
  EXPECT_EQ(TranscriptTiming::currentIndex(ordered, 10), 2);
  EXPECT_EQ(TranscriptTiming::currentIndex(ordered, 49), 2);
  EXPECT_EQ(TranscriptTiming::currentIndex(ordered, kTimingMax), 3);
  // A time before every start gives nothing, even at the lower limit.
  EXPECT_EQ(TranscriptTiming::currentIndex(ordered, kTimingMin), std::nullopt);
  // On an unordered list the search finds what it finds: mid 1 (start 50) is past 20, then 0.
  EXPECT_EQ(TranscriptTiming::currentIndex({dialogueSpeech(0, 1), dialogueSpeech(50, 60), dialogueSpeech(10, 20)}, 20),
            0);

  // Hours appear only from an hour up and are never folded into days. Seconds are truncated, so
  // 59999 is 0:59. Negative times show as 0:00.
  for (const auto& [ms, text] :
       std::vector<std::pair<std::int64_t, std::string>>{{0, "0:00"},
                                                         {61'000, "1:01"},
                                                         {3'661'000, "1:01:01"},
                                                         {-5'000, "0:00"},
                                                         {59'999, "0:59"},
                                                         {kTimingMin, "0:00"},
                                                         {kTimingMax, "2562047788015:12:55"}}) {
    EXPECT_EQ(TranscriptTiming::clock(ms), text) << ms;
  }

  const std::vector<TranscriptSegment> named = {dialogueSpeech(0, 1, "Ann"), dialogueSpeech(1, 2, "Bob"),
                                                dialogueSpeech(2, 3)};
  // The new name is trimmed of spaces and tabs. Segments with other speakers, or with none, come
  // back equal.
  auto renamed = TranscriptTiming::renameSpeaker(named, "Ann", " Bo\t");
  EXPECT_EQ(renamed[0].speaker, "Bo");
  EXPECT_EQ(renamed[1], named[1]);
  EXPECT_EQ(renamed[2], named[2]);
  // A name that is blank after trimming, no-break space included, removes the speaker.
  EXPECT_EQ(TranscriptTiming::renameSpeaker(named, "Ann", " \u00A0 ")[0].speaker, std::nullopt);
  // A leading newline is not trimmed and stays in the name.
  EXPECT_EQ(TranscriptTiming::renameSpeaker(named, "Ann", "\nBo")[0].speaker, "\nBo");
}

TEST(TranscriptSegments, DecodeStrictlyAndShareIdsByTimesAndText) {
  tests::expectRequiredKeys<TranscriptSegment>(R"({"start_ms":1,"end_ms":2,"text":"t"})",
                                               {"start_ms", "end_ms", "text"});
  tests::expectDecoding<TranscriptSegment>({
      {"with every key", R"({"start_ms":1,"end_ms":2,"text":"t","speaker":"A","kind":"visual","label":"L"})",
       TranscriptSegment{1, 2, "t", "A", "visual", "L"}},
      {"nulls are absent", R"({"start_ms":1,"end_ms":2,"text":"t","speaker":null})",
       dialogueSpeech(1, 2, std::nullopt, "t")},
      {"a time as text fails", R"({"start_ms":"1","end_ms":2,"text":"t"})", std::nullopt},
  });
  // id() depends on the times and the text, not on the speaker.
  EXPECT_EQ(dialogueSpeech(1, 2, "A", "x").id(), dialogueSpeech(1, 2, "B", "x").id());
  EXPECT_NE(dialogueSpeech(1, 2, "A", "x").id(), dialogueSpeech(1, 2, "A", "y").id());
  EXPECT_TRUE(dialogueVisual(0, 1).isVisual());
  const TranscriptSegment capitalised{0, 1, "", std::nullopt, "Visual", std::nullopt};
  // isVisual matches the kind exactly, so "Visual" is not visual.
  EXPECT_FALSE(capitalised.isVisual());
}

}  // namespace
}  // namespace orvale::api
