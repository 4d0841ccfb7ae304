// How the phases a run posts from its worker reach the main thread: a burst that arrives while
// the main loop is busy costs it one update per case, the latest, and no change of case is lost.

#include <gtest/gtest.h>

#include <thread>

#include "main_loop.hpp"
#include "zotero_import/zotero_import_pipeline.hpp"

namespace orvale::app {
namespace {

using Phase = ZoteroImportPhase;

std::vector<ZoteroImportIssue> manyIssues(int count) {
  std::vector<ZoteroImportIssue> issues;
  for (int i = 0; i < count; ++i)
    issues.push_back({"K" + std::to_string(i), "file " + std::to_string(i) + ".pdf", std::nullopt,
                      ZoteroImportIssue::Kind::missingFromMac, "Not on this computer."});
  return issues;
}

TEST(ZoteroPhasePosts, BurstsReachTheMainThreadAsTheirLatestPhaseOfEachCase) {
  const auto issues = manyIssues(50);
  std::vector<Phase> progress;
  for (int done = 1; done <= 300; ++done) progress.push_back(Phase::uploadingFiles(done, 300, issues));

  struct Burst {
    std::vector<Phase> posted;
    std::vector<Phase> heard;
  };
  const std::vector<Burst> bursts = {
      {{Phase::checkingZotero(), Phase::reading(0, 0), Phase::reading(40, 250), Phase::reading(250, 250),
        Phase::staging()},
       {Phase::checkingZotero(), Phase::reading(250, 250), Phase::staging()}},
      {progress, {progress.back()}},
      // A later burst is carried again, and a failure after progress still arrives after it.
      {{Phase::uploadingFiles(0, 1, {}), Phase::uploadingFiles(1, 1, {}), Phase::failed("Stopped.")},
       {Phase::uploadingFiles(1, 1, {}), Phase::failed("Stopped.")}},
      {{Phase::finished(3, 1, 1, issues)}, {Phase::finished(3, 1, 1, issues)}},
  };

  ZoteroImportPipeline pipeline;
  std::vector<Phase> heard;
  pipeline.phase().changed().connect([&](const Phase& phase) { heard.push_back(phase); });
  for (const auto& burst : bursts) {
    heard.clear();
    // Posted from a worker while the main loop does not turn, as when it is busy.
    std::thread([&] {
      for (const auto& phase : burst.posted) pipeline.publish(phase);
    }).join();
    ASSERT_TRUE(app::testkit::runMainLoopUntil([&] { return pipeline.phase().get() == burst.posted.back(); }));
    ASSERT_TRUE(app::testkit::runPostedWork());
    ASSERT_EQ(heard.size(), burst.heard.size());
    EXPECT_EQ(heard, burst.heard);
  }
}

}  // namespace
}  // namespace orvale::app
