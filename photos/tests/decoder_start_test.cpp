#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "../src/decode_process.hpp"
#include "library_test_support.hpp"
#include "orvale/photos/image_decoder.hpp"

namespace orvale::photos::test {
namespace {

// Decoders run `program` while it lives, then the installed one again.
class UsedDecoderProgram {
 public:
  explicit UsedDecoderProgram(const std::filesystem::path& program) { detail::useDecoderProgram(program.string()); }
  ~UsedDecoderProgram() { detail::useDecoderProgram({}); }
  UsedDecoderProgram(const UsedDecoderProgram&) = delete;
  UsedDecoderProgram& operator=(const UsedDecoderProgram&) = delete;
};

std::vector<std::string> linesTelling(const base::RecordingLogSink& log, std::string_view text) {
  std::vector<std::string> found;
  for (const auto& line : log.lines()) {
    if (line.category == "decode" && line.message.find(text) != std::string::npos) found.push_back(line.message);
  }
  return found;
}

// A decoder program that cannot run here (one that cannot load its libraries exits at once, with
// status 127 from the dynamic loader; one that is missing cannot be started at all) is the
// installation's fault, not the pictures': it is told once, and no picture starts another process.
TEST(DecoderStartTest, ADecoderProgramThatCannotRunIsToldOnceAndNeverStartedAgain) {
  LibraryHarness harness;
  const std::vector<std::string> names = {"a.png", "b.png", "c.png", "d.png"};
  for (const auto& name : names)
    testkit::writeFile(harness.root / name, *testkit::encodedPicture(64, 48, false, ".png"));
  harness.open().ensureCurrent();
  testkit::TemporaryFolder programs;
  const auto exitsAtOnce = programs.path() / "orvale-decoder";
  const std::string_view script = "#!/bin/sh\nexit 127\n";
  testkit::writeFile(exitsAtOnce, {reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
  ASSERT_EQ(::chmod(exitsAtOnce.c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::filesystem::path program;
    const char* told;
    std::uint64_t starts;
  };
  const Case cases[] = {
      {"exits at once", exitsAtOnce, "it exited with status 127", 1},
      {"missing", programs.path() / "missing", "No such file or directory", 0},
  };
  for (const auto& [what, program, told, starts] : cases) {
    SCOPED_TRACE(what);
    base::RecordingLogSink& log = *harness.log;
    const auto logged = linesTelling(log, "cannot be started").size();
    {
      UsedDecoderProgram used(program);
      LibraryImageDecoder decoder(*harness.library);
      const auto before = detail::decoderProgramStarts();
      for (const auto& name : names) {
        EXPECT_FALSE(decoder.thumbnail(name, 32, {})) << name;
        EXPECT_FALSE(decoder.fullImage(name, {})) << name;
      }
      EXPECT_EQ(detail::decoderProgramStarts() - before, starts);
      const auto lines = linesTelling(log, "cannot be started");
      ASSERT_EQ(lines.size(), logged + 1);
      EXPECT_EQ(lines.back(), "No pictures: the decoder " + program.string() + " cannot be started: " + told);
      // None of the pictures is blamed.
      EXPECT_TRUE(linesTelling(log, "No picture of").empty());
    }
    LibraryImageDecoder decoder(*harness.library);
    EXPECT_TRUE(decoder.thumbnail(names.front(), 32, {}));
  }
}

}  // namespace
}  // namespace orvale::photos::test
