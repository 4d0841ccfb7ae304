// The service's replies and the local-import records decoded from arbitrary bytes: the decoder
// either refuses them as undecodable or returns a model, never anything else; a model it returns
// writes out and reads back as itself.
#include <concepts>

#include "fuzz_support.hpp"
#include "json_models_seam.hpp"
#include "orvale/api/analysis.hpp"
// The service's richest replies, the ask assistant's replies and the local-import records decoded
// from arbitrary bytes: the decoder either refuses them as undecodable or returns a model, never
// anything else; a model it returns writes out and reads back as itself.
#include "fuzz_support.hpp"
#include "json_models_seam.hpp"
#include "orvale/api/ask_replies.hpp"
#include "orvale/api/captures.hpp"
#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/document_outline_replies.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/api/local_import.hpp"
#include "orvale/api/manuscript_models.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/surrogate_models.hpp"
#include "orvale/api/text_exchange_models.hpp"
#include "orvale/api/writing_desk_models.hpp"
#include "orvale/api/writing_material_models.hpp"

namespace {

template <class Model>
void decodeAndRoundTrip(std::string_view body) {
  auto model = orvale::fuzz::decodeModel<Model>(body);
  if (!model) return;
  auto written = orvale::fuzz::encodeModel(*model);
  ORVALE_FUZZ_CHECK(written.has_value());
  auto reread = orvale::fuzz::decodeModel<Model>(*written);
  ORVALE_FUZZ_CHECK(reread.has_value());
  // A model without equality must at least write the same text again.
  if constexpr (std::equality_comparable<Model>)
    ORVALE_FUZZ_CHECK(*reread == *model);
  else
    ORVALE_FUZZ_CHECK(orvale::fuzz::encodeModel(*reread) == written);
}

// Replies the client flattens or reads from an error body and never writes back: decoding must
// only ever refuse or succeed.
template <class Model>
void decodeOnly(std::string_view body) {
  (void)orvale::fuzz::decodeModel<Model>(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every model reads the same bytes: a seed for one is a mutation start for the others.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  decodeAndRoundTrip<orvale::api::WhoAmI>(body);
  decodeAndRoundTrip<orvale::api::CatalogueTree>(body);
  decodeAndRoundTrip<orvale::api::CaptureListReply>(body);
  decodeAndRoundTrip<orvale::api::MigrationOut>(body);
  decodeAndRoundTrip<orvale::api::LocalRegisterReply>(body);
  decodeAndRoundTrip<orvale::api::DocumentNodesReply>(body);
  decodeAndRoundTrip<orvale::api::WriteContext>(body);
  decodeAndRoundTrip<orvale::api::WriteNotesSearch>(body);
  decodeAndRoundTrip<orvale::api::WriteMentions>(body);
  decodeAndRoundTrip<orvale::api::WritingDesk>(body);
  decodeOnly<orvale::api::GroupedDocumentSources>(body);
  decodeOnly<orvale::api::GroupedDocumentNotes>(body);
  decodeOnly<orvale::api::NodeSaveConflictReply>(body);
  decodeAndRoundTrip<orvale::api::ResourceSurrogates>(body);
  decodeAndRoundTrip<orvale::api::ExchangedText>(body);
  decodeAndRoundTrip<orvale::api::TeiAlignment>(body);
  decodeAndRoundTrip<orvale::api::LeavesPage>(body);
  decodeOnly<orvale::api::FacsimileState>(body);
  decodeOnly<orvale::api::ExchangedTextList>(body);
  decodeAndRoundTrip<orvale::api::ReadingDocument>(body);
  decodeAndRoundTrip<orvale::api::ReadingSequence>(body);
  decodeAndRoundTrip<orvale::api::CorpusEvents>(body);
  decodeAndRoundTrip<orvale::api::ItemEvents>(body);
  decodeAndRoundTrip<orvale::api::EventUpdate>(body);
  decodeAndRoundTrip<orvale::api::PlaceProposals>(body);
  decodeAndRoundTrip<orvale::api::EntityAuthorityLink>(body);
  decodeAndRoundTrip<orvale::api::CorpusGeography>(body);
  decodeAndRoundTrip<orvale::api::AnalysisMarkup>(body);
  decodeAndRoundTrip<orvale::api::AnalysisBodyText>(body);
  decodeAndRoundTrip<orvale::api::PromotePreview>(body);
  decodeAndRoundTrip<orvale::api::PromoteResult>(body);
  decodeAndRoundTrip<orvale::api::AskStatus>(body);
  decodeAndRoundTrip<orvale::api::AskThreadsReply>(body);
  decodeAndRoundTrip<orvale::api::AskThreadDetail>(body);
  decodeAndRoundTrip<orvale::api::AskSuggestionsReply>(body);
  decodeAndRoundTrip<orvale::api::AskSummaryStatus>(body);
  decodeAndRoundTrip<orvale::api::AskDocumentDetail>(body);
  decodeAndRoundTrip<orvale::api::AskSaveReply>(body);
  return 0;
}
