#pragma once

// The one place where the JSON fuzz target reaches the coding kit: when the kit's header moves,
// only this file changes. Each json_models_seam*.cpp instantiates the models of a few areas, so
// the instantiations compile in parallel.

#include "json_models_seam.hpp"
#include "orvale/api/client_core.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::fuzz {

template <class Model>
std::optional<Model> decodeModel(std::string_view body) {
  try {
    return api::decodeReply<Model>(body);
  } catch (const api::OrvaleAPIError& error) {
    if (error.kind() != api::OrvaleAPIError::Case::decoding) throw;
    return std::nullopt;
  }
}

template <class Model>
std::optional<std::string> encodeModel(const Model& model) {
  try {
    return api::encodeJSON(model);
  } catch (const api::EncodingError&) {
    return std::nullopt;
  }
}

}  // namespace orvale::fuzz

// A model the client decodes and can write back.
#define ORVALE_FUZZ_ROUND_TRIP_MODEL(Model)                                  \
  template std::optional<Model> orvale::fuzz::decodeModel(std::string_view); \
  template std::optional<std::string> orvale::fuzz::encodeModel(const Model&)

// A model the client only ever decodes.
#define ORVALE_FUZZ_DECODE_ONLY_MODEL(Model) template std::optional<Model> orvale::fuzz::decodeModel(std::string_view)
