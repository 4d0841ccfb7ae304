/*
 * Refuses, before any decode, a picture file too short to hold what its header claims, and logs
 * the claimed size beside the bytes present.
 */
#include "unfillable_claim.hpp"

#include <string>

#include "decode_budget.hpp"

namespace orvale::photos::detail {

bool refusedAsUnfillable(const PictureFile& file, std::string_view name, base::LogSink* log) {
  // Without a floor, or with one its data can fill, the file goes on to decode and nothing is
  // logged.
  if (!file.floor || !file.floor->unfillable()) return false;
  if (log) {
    const auto& floor = *file.floor;
    log->write(base::LogLevel::warning, kDecodeLogCategory,
               "No picture of " + std::string(name) + ": its header claims " + std::to_string(floor.width) + " x " +
                   std::to_string(floor.height) + " pixels, which take at least " +
                   std::to_string(floor.shortestBytes) + " bytes of image data, and the file holds " +
                   std::to_string(floor.dataBytes));
  }
  return true;
}

}  // namespace orvale::photos::detail
