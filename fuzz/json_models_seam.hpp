#pragma once

// How the JSON fuzz target reaches the coding kit without including it: the definitions live in
// json_models_seam_impl.hpp and are instantiated per model in the json_models_seam*.cpp files.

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
