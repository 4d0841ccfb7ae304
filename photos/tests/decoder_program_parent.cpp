// A program for tests that starts the decoder program it is given as this program's decodes do,
// from a thread that ends: a decode stopped once the program has started, which is kept,
// starting. It writes a byte to its standard output once that thread has ended, then waits to be
// killed.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../src/decode_process.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  namespace detail = orvale::photos::detail;
  detail::useDecoderProgram(argv[1]);
  // Only the stop ends the decode's wait.
  detail::limitDecoderReadyWait(24 * 3600);
  {
    std::atomic<bool> ended = false;
    std::jthread decode([&ended](std::stop_token stop) {
      detail::startDecoderProcess(nullptr, stop);
      ended = true;
    });
    while (detail::decoderProgramStarts() == 0) {
      if (ended) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (::write(STDOUT_FILENO, "", 1) != 1) return 1;
  for (;;) ::pause();
}
