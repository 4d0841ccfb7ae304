/*
 * Checks that Loggers with different categories, sharing one RecordingLogSink, are recorded with
 * level, category and message in call order. It checks that linesIn filters by category and that
 * writes from several threads are all kept. It also checks that a Logger without a sink takes
 * lines without failing.
 */
#include "orvale/base/logger.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvale::base {
namespace {

using Line = RecordingLogSink::Line;

TEST(RecordingLogSink, KeepsLevelCategoryAndMessageInOrder) {
  auto sink = std::make_shared<RecordingLogSink>();
  // Both loggers share the sink, so lines() returns their lines interleaved in call order, not
  // grouped per logger.
  Logger webshell("webshell", sink);
  Logger rotation("rotation", sink);
  webshell.debug("d");
  webshell.info("loaded https://orvale.test/");
  rotation.notice("rotated 3 photographs");
  rotation.warning("skipped IMG_2.JPG");
  webshell.error("could not load");
  // A direct write to the sink can use any category, even one that no Logger has.
  sink->write(LogLevel::info, "photowrite", "direct");
  EXPECT_EQ(sink->lines(), (std::vector<Line>{
                               {LogLevel::debug, "webshell", "d"},
                               {LogLevel::info, "webshell", "loaded https://orvale.test/"},
                               {LogLevel::notice, "rotation", "rotated 3 photographs"},
                               {LogLevel::warning, "rotation", "skipped IMG_2.JPG"},
                               {LogLevel::error, "webshell", "could not load"},
                               {LogLevel::info, "photowrite", "direct"},
                           }));
  // linesIn keeps only the lines of that category, in the order they were recorded.
  EXPECT_EQ(sink->linesIn("rotation"), (std::vector<Line>{
                                           {LogLevel::notice, "rotation", "rotated 3 photographs"},
                                           {LogLevel::warning, "rotation", "skipped IMG_2.JPG"},
                                       }));
  EXPECT_EQ(webshell.category(), "webshell");
}

TEST(RecordingLogSink, TakesLinesFromManyThreads) {
  auto sink = std::make_shared<RecordingLogSink>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread holds its own copy of the shared_ptr, and t is copied because the loop variable
    // changes.
    threads.emplace_back([sink, t] {
      Logger log("thread" + std::to_string(t), sink);
      for (int i = 0; i < 500; ++i) log.info(std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads of 500 lines give 2000, and any line lost under contention would lower the count.
  EXPECT_EQ(sink->lines().size(), 2000u);
  const auto mine = sink->linesIn("thread2");
  ASSERT_EQ(mine.size(), 500u);
  // Threads interleave, yet one thread's lines keep their own order: thread2's messages come back
  // as "0" through "499".
  for (int i = 0; i < 500; ++i) EXPECT_EQ(mine[i].message, std::to_string(i));
}

TEST(Logger, WithoutASinkDropsLines) {
  Logger quiet("quiet", nullptr);
  quiet.error("nobody hears this");
  // Passing here only means that logging through a null sink neither crashed nor threw.
  SUCCEED();
}

}  // namespace
}  // namespace orvale::base
