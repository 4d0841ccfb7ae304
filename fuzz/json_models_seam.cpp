#include "json_models_seam.hpp"

#include "orvale/api/analysis.hpp"
#include "orvale/api/ask_replies.hpp"
#include "orvale/api/captures.hpp"
#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/client_core.hpp"
#include "orvale/api/document_outline_replies.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/local_import.hpp"
#include "orvale/api/manuscript_models.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/surrogate_models.hpp"
#include "orvale/api/text_exchange_models.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/api/writing_desk_models.hpp"
#include "orvale/api/writing_material_models.hpp"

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
template std::optional<api::DocumentNodesReply> decodeModel(std::string_view);
template std::optional<api::GroupedDocumentSources> decodeModel(std::string_view);
template std::optional<api::GroupedDocumentNotes> decodeModel(std::string_view);
template std::optional<api::NodeSaveConflictReply> decodeModel(std::string_view);
template std::optional<api::WriteContext> decodeModel(std::string_view);
template std::optional<api::WriteNotesSearch> decodeModel(std::string_view);
template std::optional<api::WriteMentions> decodeModel(std::string_view);
template std::optional<api::WritingDesk> decodeModel(std::string_view);
template std::optional<api::ResourceSurrogates> decodeModel(std::string_view);
template std::optional<api::ExchangedText> decodeModel(std::string_view);
template std::optional<api::TeiAlignment> decodeModel(std::string_view);
template std::optional<api::LeavesPage> decodeModel(std::string_view);
template std::optional<api::FacsimileState> decodeModel(std::string_view);
template std::optional<api::ExchangedTextList> decodeModel(std::string_view);
template std::optional<api::ReadingDocument> decodeModel(std::string_view);
template std::optional<api::ReadingSequence> decodeModel(std::string_view);
template std::optional<api::CorpusEvents> decodeModel(std::string_view);
template std::optional<api::ItemEvents> decodeModel(std::string_view);
template std::optional<api::EventUpdate> decodeModel(std::string_view);
template std::optional<api::PlaceProposals> decodeModel(std::string_view);
template std::optional<api::EntityAuthorityLink> decodeModel(std::string_view);
template std::optional<api::CorpusGeography> decodeModel(std::string_view);
template std::optional<api::AnalysisMarkup> decodeModel(std::string_view);
template std::optional<api::AnalysisBodyText> decodeModel(std::string_view);
template std::optional<api::PromotePreview> decodeModel(std::string_view);
template std::optional<api::PromoteResult> decodeModel(std::string_view);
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
template std::optional<std::string> encodeModel(const api::DocumentNodesReply&);
template std::optional<std::string> encodeModel(const api::WriteContext&);
template std::optional<std::string> encodeModel(const api::WriteNotesSearch&);
template std::optional<std::string> encodeModel(const api::WriteMentions&);
template std::optional<std::string> encodeModel(const api::WritingDesk&);
template std::optional<std::string> encodeModel(const api::ResourceSurrogates&);
template std::optional<std::string> encodeModel(const api::ExchangedText&);
template std::optional<std::string> encodeModel(const api::TeiAlignment&);
template std::optional<std::string> encodeModel(const api::LeavesPage&);
template std::optional<std::string> encodeModel(const api::ReadingDocument&);
template std::optional<std::string> encodeModel(const api::ReadingSequence&);
template std::optional<std::string> encodeModel(const api::CorpusEvents&);
template std::optional<std::string> encodeModel(const api::ItemEvents&);
template std::optional<std::string> encodeModel(const api::EventUpdate&);
template std::optional<std::string> encodeModel(const api::PlaceProposals&);
template std::optional<std::string> encodeModel(const api::EntityAuthorityLink&);
template std::optional<std::string> encodeModel(const api::CorpusGeography&);
template std::optional<std::string> encodeModel(const api::AnalysisMarkup&);
template std::optional<std::string> encodeModel(const api::AnalysisBodyText&);
template std::optional<std::string> encodeModel(const api::PromotePreview&);
template std::optional<std::string> encodeModel(const api::PromoteResult&);
template std::optional<std::string> encodeModel(const api::AskStatus&);
template std::optional<std::string> encodeModel(const api::AskThreadsReply&);
template std::optional<std::string> encodeModel(const api::AskThreadDetail&);
template std::optional<std::string> encodeModel(const api::AskSuggestionsReply&);
template std::optional<std::string> encodeModel(const api::AskSummaryStatus&);
template std::optional<std::string> encodeModel(const api::AskDocumentDetail&);
template std::optional<std::string> encodeModel(const api::AskSaveReply&);

}  // namespace orvale::fuzz
