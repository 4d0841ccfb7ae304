#pragma once

#include <sigc++/connection.h>

#include <vector>

namespace orvale::app {

// Observer connections that end with their owner, so a closed window is never called back.
class Connections {
 public:
  Connections() = default;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
  ~Connections() {
    for (auto& connection : connections_) connection.disconnect();
  }
  void add(sigc::connection connection) { connections_.push_back(std::move(connection)); }

 private:
  std::vector<sigc::connection> connections_;
};

}  // namespace orvale::app
