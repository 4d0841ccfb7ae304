#pragma once

// Where the library notes the replies it refuses because what it would build from them passes
// one of its documented limits (a collections tree's paths, a line's marks, a page's mention
// segments). Each refusal is also thrown as OrvaleAPIError::decoding; the line is for whoever
// reads the logs later.

#include <functional>
#include <string_view>

namespace orvale::api {

// Sets the receiver of those lines for the whole process (standard error until one is set; an
// empty function drops them), and returns the one it replaces. It may be called from any thread
// that refuses a reply.
std::function<void(std::string_view line)> setRefusalLog(std::function<void(std::string_view line)> log);

}  // namespace orvale::api
