// Sanitising and rendering rich text on adversarial and realistic 1 MB notes, each against
// `xmllint --sax --recover` reading the same wrapped document with its output discarded
// (goal: ratio <= 3), and the 2 MB version of each against the 1 MB one (goal: <= 2.3, i.e. linear).
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvale/api/rich_text.hpp"
#include "ratio_reporter.hpp"

extern char** environ;

namespace {

using orvale::api::ZoteroHTML::note;
using orvale::api::ZoteroHTML::sanitizeNote;

// Repeats `unit` until the text holds `bytes` bytes.
std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text.append(unit);
  return text;
}

std::string realisticNote(std::size_t bytes) {
  const std::string_view paragraph =
      "<p>The <b>letters</b> of 1843 &amp; 1844 were <i>catalogued</i> by the <span style=\"font-weight:bold\">"
      "archive</span> in 1921; see <a href=\"https://example.org/fonds/12?item=3&amp;page=4\">the finding aid</a>"
      " and H<sub>2</sub>O, x<sup>2</sup>, caf&#233; &lt;notes&gt;.</p>\n"
      "<ul><li>Box 1: correspondence</li><li>Box 2: <em>drafts</em> &amp; proofs</li></ul>\n"
      "<ol><li>first</li><li>second<br/>with a break</li></ol><blockquote><div>quoted</div></blockquote>\n";
  return repeated(paragraph, bytes);
}

struct RichTextInput {
  std::string name;
  std::function<std::string(std::size_t bytes)> make;
};

// Counts at 1 MB as the goals name them; the 2 MB versions hold twice as many.
const std::vector<RichTextInput>& inputs() {
  static const std::vector<RichTextInput> all = {
      {"amp", [](std::size_t bytes) { return repeated("x&amp;y ", bytes * 8 / 10); }},  // ~100,000 "&amp;"
      {"unclosed_script",
       [](std::size_t bytes) { return repeated("<script a ", bytes / 2) + repeated("x", bytes / 2); }},
      {"nested_spans",
       [](std::size_t bytes) {
         return repeated("<span style=\"font-style:italic\">", 10'000 * 32 * bytes / 1'000'000) +
                repeated("y", bytes / 2);
       }},
      {"text_node", [](std::size_t bytes) { return "<p>" + repeated("plain words ", bytes) + "</p>"; }},
      {"ampersands", [](std::size_t bytes) { return repeated("a&b ", bytes * 8 / 10); }},  // ~200,000 "&"
      {"realistic", [](std::size_t bytes) { return realisticNote(bytes); }},
  };
  return all;
}

constexpr std::size_t kOneMB = 1'000'000;

std::string& folder() {
  static std::string path = [] {
    char name[] = "/tmp/orvale-rich-text-bench-XXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  return path;
}

std::string writtenDocument(const std::string& name, const std::string& text) {
  const std::string path = folder() + "/" + name + ".xml";
  std::ofstream(path, std::ios::binary) << "<body>" << text << "</body>";
  return path;
}

// xmllint's exit status reports the document's errors; only a failure to run counts.
bool runXmllint(const std::string& path) {
  std::vector<std::string> args = {"xmllint", "--sax", "--recover", path};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned && ::waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

std::string benchName(const std::string& what, const std::string& input, std::size_t megabytes) {
  return what + "/" + input + "/" + std::to_string(megabytes) + "MB";
}

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::initializeBenchmarks(argc, argv);
  // glibc hands buffers of a few megabytes back to the system after each call and faults them in
  // again on the next, which a 2 MB note meets and a 1 MB one mostly does not: the 2 MB / 1 MB
  // ratio would measure the page faults, not the sanitiser. Both sizes run from a kept heap.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  std::vector<orvale::bench::Ratio> ratios;
  for (const auto& input : inputs()) {
    for (std::size_t megabytes : {1, 2}) {
      auto text = std::make_shared<std::string>(input.make(megabytes * kOneMB));
      const std::string path = writtenDocument(input.name + std::to_string(megabytes), *text);
      benchmark::RegisterBenchmark(benchName("sanitizeNote", input.name, megabytes).c_str(),
                                   [text](benchmark::State& state) {
                                     for (auto _ : state) benchmark::DoNotOptimize(sanitizeNote(*text));
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(benchName("note", input.name, megabytes).c_str(),
                                   [text](benchmark::State& state) {
                                     for (auto _ : state) benchmark::DoNotOptimize(note(*text));
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(benchName("xmllint", input.name, megabytes).c_str(),
                                   [path](benchmark::State& state) {
                                     for (auto _ : state)
                                       if (!runXmllint(path))
                                         state.SkipWithError("xmllint did not run: install libxml2-utils");
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    // Wall time throughout: the anchor runs in its own process.
    auto measured = [&](const std::string& what, std::size_t megabytes) {
      return benchName(what, input.name, megabytes) + "/real_time";
    };
    for (const std::string what : {"sanitizeNote", "note"}) {
      ratios.push_back(
          {what + " " + input.name + " 1 MB / xmllint", measured(what, 1), measured("xmllint", 1), "<= 3"});
      ratios.push_back({what + " " + input.name + " 2 MB / 1 MB", measured(what, 2), measured(what, 1), "<= 2.3"});
    }
  }
  const int status = orvale::bench::runAndPrintRatios(ratios);
  for (const auto& input : inputs())
    for (int megabytes : {1, 2})
      std::remove((folder() + "/" + input.name + std::to_string(megabytes) + ".xml").c_str());
  ::rmdir(folder().c_str());
  return status;
}
