#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvale::testkit {

// A storage host on 127.0.0.1 that accepts PUTs and POSTs to any path and keeps only their
// sizes: the bodies stream through and are dropped, so benchmarks can send gigabytes without
// the server's memory clouding what they measure. A POST is answered with "{}" as JSON.
class StorageSink {
 public:
  StorageSink();
  ~StorageSink();
  StorageSink(const StorageSink&) = delete;
  StorageSink& operator=(const StorageSink&) = delete;

  // "http://127.0.0.1:<port>"
  std::string baseURL() const;
  std::uint64_t bytesReceived() const;
  // PUTs and POSTs.
  std::uint64_t uploadsReceived() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::testkit
