/*
 * Runs the tiffcp command-line tool on TIFF bytes with extra options and returns the file it
 * writes. The input is written into a temporary folder, and tiffcp is found on PATH and given the
 * options, the input path and the output path. It then waits for the child to exit with status
 * zero before reading the output back.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "orvale/testing/photo_fixtures.hpp"

extern char** environ;

namespace orvale::testkit {

Bytes tiffCopy(std::span<const std::uint8_t> tiff, const std::string& options) {
  TemporaryFolder temp;
  const auto in = writeFile(temp.path() / "in.tif", tiff);
  const auto out = temp.path() / "out.tif";
  std::vector<std::string> arguments{"tiffcp"};
  std::istringstream words(options);
  // Options are split on whitespace only, so no single option can contain a space.
  for (std::string word; words >> word;) arguments.push_back(word);
  arguments.push_back(in.string());
  arguments.push_back(out.string());
  std::vector<char*> argv;
  // posix_spawnp wants mutable char pointers ending in a null entry. They point into arguments,
  // which must outlive the spawn.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, "tiffcp", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("tiffcp cannot start (scripts/setup installs libtiff-tools)");
  }
  int status = 0;
  pid_t waited = 0;
  // Retries waitpid when a signal interrupts it. Any other wait error, a death by signal or a
  // non-zero exit status throws.
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("tiffcp " + options + " failed");
  std::ifstream file(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace orvale::testkit
