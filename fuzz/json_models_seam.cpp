#include "json_models_seam.hpp"

#include "orvale/api/ask_replies.hpp"
#include "orvale/api/captures.hpp"
#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/client_core.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/local_import.hpp"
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

template std::optional<api::WhoAmI> decodeModel(std::string_view);
template std::optional<api::CatalogueTree> decodeModel(std::string_view);
template std::optional<api::CaptureListReply> decodeModel(std::string_view);
template std::optional<api::MigrationOut> decodeModel(std::string_view);
template std::optional<api::LocalRegisterReply> decodeModel(std::string_view);
template std::optional<api::AskStatus> decodeModel(std::string_view);
template std::optional<api::AskThreadsReply> decodeModel(std::string_view);
template std::optional<api::AskThreadDetail> decodeModel(std::string_view);
template std::optional<api::AskSuggestionsReply> decodeModel(std::string_view);
template std::optional<api::AskSummaryStatus> decodeModel(std::string_view);
template std::optional<api::AskDocumentDetail> decodeModel(std::string_view);
template std::optional<api::AskSaveReply> decodeModel(std::string_view);
template std::optional<std::string> encodeModel(const api::WhoAmI&);
template std::optional<std::string> encodeModel(const api::CatalogueTree&);
template std::optional<std::string> encodeModel(const api::CaptureListReply&);
template std::optional<std::string> encodeModel(const api::MigrationOut&);
template std::optional<std::string> encodeModel(const api::LocalRegisterReply&);
template std::optional<std::string> encodeModel(const api::AskStatus&);
template std::optional<std::string> encodeModel(const api::AskThreadsReply&);
template std::optional<std::string> encodeModel(const api::AskThreadDetail&);
template std::optional<std::string> encodeModel(const api::AskSuggestionsReply&);
template std::optional<std::string> encodeModel(const api::AskSummaryStatus&);
template std::optional<std::string> encodeModel(const api::AskDocumentDetail&);
template std::optional<std::string> encodeModel(const api::AskSaveReply&);

}  // namespace orvale::fuzz
