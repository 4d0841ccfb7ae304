#pragma once

// The command line of a benchmark program. A program that ran on past an argument it cannot read
// (a Google Benchmark flag given to a program of its own loop, a word where a count belongs) would
// measure an empty or default run and still print its goals as met; it stops with its usage line
// and status 2 instead, before it measures anything.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvale::bench {

class Arguments {
 public:
  // usage: what follows the program's name in its usage line, e.g. "[MEBIBYTES]"; empty for none.
  Arguments(int argc, char** argv, std::string usage) : argc_(argc), argv_(argv), usage_(std::move(usage)) {}

  [[noreturn]] void refuse() const {
    std::string_view program = argc_ > 0 ? argv_[0] : "benchmark";
    if (auto slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
    std::fprintf(stderr, "usage: %.*s%s%s\n", static_cast<int>(program.size()), program.data(),
                 usage_.empty() ? "" : " ", usage_.c_str());
    std::exit(2);
  }

  bool more() const { return next_ < argc_; }

  // The next argument as a whole number of at least 1, or fallback when none is left.
  long count(long fallback) {
    if (!more()) return fallback;
    const std::string_view text = argv_[next_];
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) refuse();
    ++next_;
    return value;
  }

  // Takes the next argument if it is word.
  bool take(std::string_view word) {
    if (!more() || argv_[next_] != word) return false;
    ++next_;
    return true;
  }

  // The next argument, which must be there and must not look like an option.
  std::string text() {
    if (!more() || argv_[next_][0] == '-') refuse();
    return argv_[next_++];
  }

  // Refuses what is left unread.
  void end() const {
    if (more()) refuse();
  }

 private:
  int argc_;
  char** argv_;
  std::string usage_;
  int next_ = 1;
};

// Google Benchmark's own start: it takes its --benchmark_... flags out of argv and leaves the rest,
// which a program of registered benchmarks reads none of.
inline void initializeBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Arguments(argc, argv, "[--benchmark_filter=REGEX] [--benchmark_repetitions=N] [--benchmark_...]").end();
}

}  // namespace orvale::bench
