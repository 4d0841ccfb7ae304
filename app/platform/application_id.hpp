#pragma once

namespace orvale::app {

// The GApplication id, also the log domain; a build setting.
inline constexpr const char* kApplicationId = ORVALE_APP_ID;

}  // namespace orvale::app
