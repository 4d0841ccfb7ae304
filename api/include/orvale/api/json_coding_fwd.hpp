#pragma once

// What public headers need of the JSON coding kit. Models declare
// `static T decode(const JSONObjectReader&)` and `void encode(JSONObjectWriter&) const`;
// enumerations with raw string values declare `toRaw` and specialise `fromRaw` (see
// OrvaleClientSurface). The reader, the writer and the coders stay inside the library, so a
// caller's translation unit never compiles the JSON parser.

#include <optional>
#include <string_view>

namespace orvale::api {

class JSONObjectReader;
class JSONObjectWriter;

template <class E>
std::optional<E> fromRaw(std::string_view raw) = delete;

}  // namespace orvale::api
