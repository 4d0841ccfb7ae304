#pragma once

// The one place where the JSON fuzz target reaches the coding kit: when the kit's header moves,
// only json_models_seam.cpp changes.

#include <optional>
#include <string>
#include <string_view>

namespace orvale::fuzz {

// The reply decoded as the client decodes it; none when the client refuses it as undecodable.
template <class Model>
std::optional<Model> decodeModel(std::string_view body);

// The model written as a request body; none when the writer refuses it.
template <class Model>
std::optional<std::string> encodeModel(const Model& model);

}  // namespace orvale::fuzz
