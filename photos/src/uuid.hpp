#pragma once

#include <string>

namespace orvale::photos::detail {

// A random (version 4) UUID in canonical upper-case form.
std::string newUUIDString();

}  // namespace orvale::photos::detail
