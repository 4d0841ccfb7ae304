#pragma once

// The anchor of the upload benchmarks: `curl -T` sending files to a storage host from a few
// processes at once.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace orvale::bench {

// Sends file i to <base>/storage/curl/<i> with `processes` curl processes running at once, each
// taking every processes-th file over its own connection. The seconds taken, or -1 when a curl
// failed. Its configuration files go to `scratch`.
inline double uploadWithCurl(const std::string& base, const std::filesystem::path& scratch,
                             const std::vector<std::filesystem::path>& files, int processes) {
  std::vector<std::string> configs;
  for (int w = 0; w < processes; ++w) {
    configs.push_back((scratch / ("curl-" + std::to_string(w) + ".conf")).string());
    std::ofstream config(configs.back());
    config << "silent\nshow-error\nfail\nheader = \"Content-Type: application/octet-stream\"\n";
    for (std::size_t i = static_cast<std::size_t>(w); i < files.size(); i += static_cast<std::size_t>(processes))
      config << "upload-file = \"" << files[i].string() << "\"\nurl = \"" << base << "/storage/curl/" << i
             << "?signature=bench\"\noutput = \"/dev/null\"\n";
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (const auto& config : configs) {
    std::vector<std::string> args = {"curl", "--config", config};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    children.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

}  // namespace orvale::bench
