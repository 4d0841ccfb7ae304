#include "platform/background.hpp"

#include <thread>

#include "platform/main_thread.hpp"

namespace orvale::app {

void runOffMainThread(std::function<std::function<void()>()> work) {
  std::thread([work = std::move(work)] { postToMainThread(work()); }).detach();
}

}  // namespace orvale::app
