#include <gtest/gtest.h>

#include <random>

#include "orvale/api/errors.hpp"
#include "orvale/api/event_stream.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::api {
namespace {

using Frames = std::vector<std::string>;

Frames splitInChunksOf(std::string_view body, std::size_t size, std::size_t cap = kMaximumEventFrameBytes) {
  EventFrameSplitter splitter(cap);
  Frames frames;
  for (std::size_t i = 0; i < body.size(); i += size) splitter.feed(body.substr(i, size), frames);
  splitter.finish(frames);
  return frames;
}

Frames splitAt(std::string_view body, std::size_t cut) {
  EventFrameSplitter splitter;
  Frames frames;
  splitter.feed(body.substr(0, cut), frames);
  splitter.feed(body.substr(cut), frames);
  splitter.finish(frames);
  return frames;
}

struct FramingCase {
  const char* name;
  std::string body;
  Frames frames;
};

// Every case is fed whole, byte by byte, in chunks of 2, 3 and 7 bytes, and cut in two at every
// position: the frames never depend on where the chunks end.
TEST(EventFrameSplitter, FramesDoNotDependOnChunking) {
  const FramingCase cases[] = {
      {"two blocks, LF",
       "event: status\ndata: {\"a\":1}\n\ndata: x\n\n",
       {"event: status\ndata: {\"a\":1}", "data: x"}},
      {"CR LF line ends", "event: status\r\ndata: 1\r\n\r\ndata: x\r\n\r\n", {"event: status\ndata: 1", "data: x"}},
      {"CR line ends", "event: a\rdata: 1\r\rdata: x\r\r", {"event: a\ndata: 1", "data: x"}},
      {"mixed line ends", "a\r\nb\n\rc\r\n\n", {"a\nb", "c"}},
      {"CR then LF in the next block", "a\r\r\nb\n\n", {"a", "b"}},
      {"leading blank lines", "\n\n\n\ndata: a\n\n", {"data: a"}},
      {"three line feeds leave one", "a\n\n\nb\n\n", {"a", "\nb"}},
      {"last block without blank line, trimmed", "data: a\n\n  data: b \t\n", {"data: a", "data: b"}},
      {"white-space remainder", "data: a\n\n \t\r\n\xC2\xA0", {"data: a"}},
      {"unfinished last line", "data: a\ndata: b", {"data: a\ndata: b"}},
      {"a space is a frame mid-stream", " \n\ndata: a\n\n", {" ", "data: a"}},
      {"byte-order mark skipped",
       "\xEF\xBB\xBF"
       "data: a\n\n",
       {"data: a"}},
      {"only a leading mark is skipped",
       "data: a\n\n\xEF\xBB\xBF"
       "data: b\n\n",
       {"data: a",
        "\xEF\xBB\xBF"
        "data: b"}},
      {"half a mark is text", "\xEF\xBBx\n\n", {"\xEF\xBF\xBDx"}},
      {"ill-formed bytes replaced", "data: \xFF\xC3\n\n", {"data: \xEF\xBF\xBD\xEF\xBF\xBD"}},
      // Checked piece by piece, each of these is cut at every position, inside it too.
      {"overlong, surrogate and cut-short sequences replaced",
       "data: \xE0\x80\xAF|\xED\xA0\x80|\xF0\x9D\x84\r\n\xE2\x82\r\n\n",
       {"data: \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\n\xEF\xBF\xBD"}},
      {"well-formed after an ill-formed frame", "\xC3\n\n\xC3\xA9\n\n", {"\xEF\xBF\xBD", "\xC3\xA9"}},
      {"empty body", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitInChunksOf(c.body, c.body.size() + 1), c.frames);
    for (std::size_t size : {1, 2, 3, 7}) EXPECT_EQ(splitInChunksOf(c.body, size), c.frames) << "chunks of " << size;
    for (std::size_t cut = 0; cut <= c.body.size(); ++cut)
      EXPECT_EQ(splitAt(c.body, cut), c.frames) << "cut at " << cut;
  }
}

TEST(EventFrameSplitter, SplitMultiByteCharactersSurviveAnyChunking) {
  // Two-, three- and four-byte characters, at the end of lines and of frames too.
  const std::string body =
      "data: caf\xC3\xA9 \xE2\x82\xAC\n\ndata: \xF0\x9D\x84\x9E\xE6\x97\xA5\xE6\x9C\xAC\n\ndata: \xC3\xBC";
  const Frames expected = {"data: caf\xC3\xA9 \xE2\x82\xAC", "data: \xF0\x9D\x84\x9E\xE6\x97\xA5\xE6\x9C\xAC",
                           "data: \xC3\xBC"};
  const std::vector<std::vector<std::size_t>> chunkings = {
      {1}, {2}, {3}, {4}, {5}, {9, 1, 1, 1, 50}, {10, 3, 2}, {12, 2, 9, 1, 3},
  };
  for (const auto& pattern : chunkings) {
    EventFrameSplitter splitter;
    Frames frames;
    std::size_t at = 0;
    for (std::size_t k = 0; at < body.size(); ++k) {
      std::size_t size = pattern[k % pattern.size()];
      splitter.feed(std::string_view(body).substr(at, size), frames);
      at += size;
    }
    splitter.finish(frames);
    EXPECT_EQ(frames, expected) << "pattern starting " << pattern[0];
  }
}

// The rule stated plainly, for whole bodies: every line end becomes one LF, frames are cut at
// the first two LFs in a row, each decoded on its own; the rest is trimmed at the end.
Frames referenceFrames(std::string body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.erase(0, 3);
  std::string text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    text += body[i] == '\r' ? '\n' : body[i];
  }
  Frames frames;
  for (std::size_t at; (at = text.find("\n\n")) != std::string::npos; text.erase(0, at + 2))
    if (at > 0) frames.push_back(base::decodeUTF8Lossy(text.substr(0, at)));
  text = base::decodeUTF8Lossy(text);
  auto begin = text.find_first_not_of(" \t\r\n"), end = text.find_last_not_of(" \t\r\n");
  if (begin != std::string::npos) frames.push_back(text.substr(begin, end - begin + 1));
  return frames;
}

// Long lines put line ends and bytes above 0x7F at every position of the wide blocks the
// splitter scans; ill-formed bytes must never slip through undecoded, whatever the chunking.
TEST(EventFrameSplitter, AgreesWithThePlainRuleOnRandomBodies) {
  const std::string pieces[] = {"data: ",
                                "x",
                                std::string(31, 'a'),
                                std::string(64, 'b'),
                                std::string(97, 'c'),
                                "\xC3\xA9",
                                "\xF0\x9D\x84\x9E",
                                "\xFF",
                                "\xE2\x82",
                                "\xED\xA0\x80",
                                "\n",
                                "\n\n",
                                "\r\n",
                                "\r",
                                "\r\n\r\n",
                                " "};
  std::mt19937 random(20261214);
  for (int round = 0; round < 400; ++round) {
    std::string body = round % 7 == 0 ? "\xEF\xBB\xBF" : "";
    for (int k = 0, n = 1 + static_cast<int>(random() % 40); k < n; ++k) body += pieces[random() % std::size(pieces)];
    EventFrameSplitter splitter;
    Frames frames;
    for (std::size_t at = 0; at < body.size();) {
      std::size_t size = 1 + random() % 150;
      splitter.feed(std::string_view(body).substr(at, size), frames);
      at += size;
    }
    splitter.finish(frames);
    ASSERT_EQ(frames, referenceFrames(body)) << "round " << round;
  }
}

// Frames past the size at which the buffer is reserved for the largest frame, past the size up
// to which it is kept for the next one, and small ones after each.
TEST(EventFrameSplitter, LargeAndSmallFramesInTurnComeWhole) {
  Frames expected;
  std::string body;
  std::size_t index = 0;
  for (std::size_t size : {70u << 10, 10u, (3u << 20) / 2, 12u, 900u << 10, (1u << 20) + 1, 5u}) {
    std::string frame = "data: " + std::string(size, static_cast<char>('a' + index++ % 26));
    body += frame + "\n\n";
    expected.push_back(std::move(frame));
  }
  EXPECT_EQ(splitInChunksOf(body, 4096), expected);
  EXPECT_EQ(splitInChunksOf(body, body.size()), expected);
}

TEST(EventFrameSplitter, AFrameOver16MiBEndsTheStream) {
  const std::size_t limit = kMaximumEventFrameBytes;
  auto decodingError = [](auto&& action) {
    try {
      action();
    } catch (const OrvaleAPIError& e) {
      return e.kind() == OrvaleAPIError::Case::decoding;
    }
    return false;
  };

  // Exactly 16 MiB passes.
  EXPECT_EQ(splitInChunksOf(std::string(limit, 'x') + "\n\n", 1 << 20).front().size(), limit);
  // One byte more fails: whole in one chunk, growing over many chunks, and as the last frame.
  EXPECT_TRUE(decodingError([&] { splitInChunksOf(std::string(limit + 1, 'x') + "\n\n", limit + 3); }));
  EXPECT_TRUE(decodingError([&] {
    EventFrameSplitter splitter;
    Frames frames;
    const std::string line(1000, 'y');
    for (std::size_t fed = 0; fed <= limit + 1000; fed += line.size() + 1) splitter.feed(line + "\n", frames);
  }));
  EXPECT_TRUE(decodingError([&] { splitInChunksOf(std::string(limit + 1, 'x'), 1 << 20); }));

  // Once failed, the splitter fails every later call alike.
  EventFrameSplitter splitter;
  Frames frames;
  EXPECT_TRUE(decodingError([&] { splitter.feed(std::string(limit + 1, 'x') + "\n\n", frames); }));
  EXPECT_TRUE(decodingError([&] { splitter.feed("data: a\n\n", frames); }));
  EXPECT_TRUE(decodingError([&] { splitter.finish(frames); }));
  EXPECT_TRUE(frames.empty());
}

// A stream whose events carry more has a larger cap: frames past 16 MiB pass, whether they come
// whole or in pieces, and the cap still holds to the byte.
TEST(EventFrameSplitter, EachStreamHasItsOwnCap) {
  struct Case {
    std::size_t cap;
    std::string message;
  };
  for (const Case& c : {Case{20u << 20, "20 MiB"}, Case{1000, "1000 bytes"}}) {
    SCOPED_TRACE(c.message);
    for (std::size_t chunk : {std::size_t{1} << 20, c.cap + 2}) {
      EXPECT_EQ(splitInChunksOf(std::string(c.cap, 'x') + "\n\n", chunk, c.cap).front().size(), c.cap);
      try {
        splitInChunksOf(std::string(c.cap + 1, 'x') + "\n\n", chunk, c.cap);
        ADD_FAILURE() << "a frame over the cap passed";
      } catch (const OrvaleAPIError& e) {
        EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
        EXPECT_NE(e.detail().find(c.message), std::string::npos) << e.detail();
      }
    }
  }
}

}  // namespace
}  // namespace orvale::api
