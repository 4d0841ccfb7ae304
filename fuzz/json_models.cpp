// The service's replies and the local-import records decoded from arbitrary bytes: the decoder
// either refuses them as undecodable or returns a model, never anything else; a model it returns
// that the client can also write writes out and reads back as itself.
#include <concepts>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "json_models_seam.hpp"
#include "orvale/api/account_models.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/analysis_corpora.hpp"
#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/analysis_views.hpp"
#include "orvale/api/annotations.hpp"
#include "orvale/api/ask_replies.hpp"
#include "orvale/api/captures.hpp"
#include "orvale/api/catalogue_descriptions.hpp"
#include "orvale/api/catalogue_folios.hpp"
#include "orvale/api/catalogue_models.hpp"
#include "orvale/api/catalogue_references.hpp"
#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/created_item.hpp"
#include "orvale/api/document_outline_replies.hpp"
#include "orvale/api/documents_models.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/exhibitions.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/api/library_collections.hpp"
#include "orvale/api/library_graph.hpp"
#include "orvale/api/library_index.hpp"
#include "orvale/api/library_item_models.hpp"
#include "orvale/api/library_records.hpp"
#include "orvale/api/local_import.hpp"
#include "orvale/api/manuscript_models.hpp"
#include "orvale/api/perspective_models.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/recording_models.hpp"
#include "orvale/api/reference_import.hpp"
#include "orvale/api/search.hpp"
#include "orvale/api/surrogate_models.hpp"
#include "orvale/api/text_exchange_models.hpp"
#include "orvale/api/transcription_models.hpp"
#include "orvale/api/transcription_reading.hpp"
#include "orvale/api/uploads.hpp"
#include "orvale/api/vocabularies.hpp"
#include "orvale/api/workspace.hpp"
#include "orvale/api/writing_desk_models.hpp"
#include "orvale/api/writing_material_models.hpp"

namespace {

using orvale::fuzz::decodeModel;
using orvale::fuzz::encodeModel;

// Decodes the body as Model and, when it is accepted, checks that it survives being written and
// read again. A refused body is a normal outcome and returns at once, while a failing check aborts
// through ORVALE_FUZZ_CHECK so libFuzzer keeps the input. Model needs both decodeModel and
// encodeModel instantiated with ORVALE_FUZZ_ROUND_TRIP_MODEL in a seam file.
template <class Model>
void decodeAndRoundTrip(std::string_view body) {
  // Only a decoding error becomes an empty optional; any other OrvaleAPIError is rethrown by
  // decodeModel and leaves the fuzz target uncaught.
  auto model = decodeModel<Model>(body);
  if (!model) return;
  // A model the decoder produced must be writable: an EncodingError becomes an empty optional and
  // fails the check below.
  auto written = encodeModel(*model);
  ORVALE_FUZZ_CHECK(written.has_value());
  // The written text is decoded, not the original body, since the writer need not reproduce the
  // body's own bytes.
  auto reread = decodeModel<Model>(*written);
  ORVALE_FUZZ_CHECK(reread.has_value());
  // Chosen at compile time: with operator== the reread model must equal the first one as that
  // operator defines it; otherwise only the written text can be compared.
  if constexpr (std::equality_comparable<Model>) {
    ORVALE_FUZZ_CHECK(*reread == *model);
  } else {
    // Models without equality compare by what they write.
    auto rewritten = encodeModel(*reread);
    // Writing the reread model must give exactly the text of the first write, so after one round
    // trip the encoding no longer changes.
    ORVALE_FUZZ_CHECK(rewritten.has_value());
    ORVALE_FUZZ_CHECK(*rewritten == *written);
  }
}

// Runs the decoder alone for models the seam files instantiate with ORVALE_FUZZ_DECODE_ONLY_MODEL.
// No encodeModel exists for them, so decodeAndRoundTrip on one would fail to link. Only crashes,
// sanitizer reports or a non-decoding OrvaleAPIError escaping decodeModel show up here.
template <class Model>
void decodeOnly(std::string_view body) {
  (void)decodeModel<Model>(body);
}

// What the library builds from a decoded reply stays within its limits: collections are placed,
// never more than were listed, or refused as undecodable; a transcription is always read in
// either style, a line past the limits on its marks without runs.
void buildFromReply(std::string_view body) {
  namespace api = orvale::api;
  // Runs only when the body decodes as a collections reply; this decode is independent of the
  // round trip the entry point runs just before.
  if (auto reply = decodeModel<api::LibraryCollectionsReply>(body)) {
    try {
      // placed can return fewer collections but never more than the decoded list holds, so an
      // empty list must give an empty result.
      ORVALE_FUZZ_CHECK(api::LibraryCollection::placed(reply->collections).size() <= reply->collections.size());
    } catch (const api::OrvaleAPIError& e) {
      // A throw from placed is allowed only as a decoding refusal; any other OrvaleAPIError kind
      // aborts, and other exception types are not caught here.
      ORVALE_FUZZ_CHECK(e.kind() == api::OrvaleAPIError::Case::decoding);
    }
  }
  if (auto transcription = decodeModel<api::ManuscriptTranscription>(body)) {
    // One canvas per page, in page order, with duplicates kept, so the bound checked below is in
    // effect the number of pages.
    std::vector<std::int64_t> canvases;
    for (const auto& page : transcription->pages) canvases.push_back(page.canvas);
    // Both reading styles must meet the same bound, so a fault limited to one style still trips
    // the check.
    for (auto style : {api::TranscriptionReadingStyle::diplomatic, api::TranscriptionReadingStyle::expanded}) {
      // The last argument labels a canvas with its decimal text, e.g. 42 becomes "42".
      const auto blocks = api::TranscriptionReader::blocks(transcription->pages, canvases, style, {"MarginTextZone"},
                                                           [](std::int64_t canvas) { return std::to_string(canvas); });
      // Each listed canvas yields at most one block, and a transcription with no pages must yield
      // no blocks.
      ORVALE_FUZZ_CHECK(blocks.size() <= canvases.size());
    }
  }
}

}  // namespace

// libFuzzer entry point: it hands the whole input unchanged to every model in turn and stops at
// the first failed check. The view points into the fuzzer's buffer and is used only during this
// call.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace api = orvale::api;
  // Every model reads the same bytes: a seed for one is a mutation start for the others.
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // identity and connections
  decodeAndRoundTrip<api::WhoAmI>(body);
  // Each model used here needs an explicit instantiation in one of the json_models_seam*.cpp
  // files, since json_models_seam.hpp only declares the templates. The group headings match the
  // headings in those files.
  decodeAndRoundTrip<api::ConnectionRow>(body);

  // catalogue tree
  decodeAndRoundTrip<api::CatalogueTree>(body);

  // captures and uploads
  decodeAndRoundTrip<api::CaptureListReply>(body);
  decodeAndRoundTrip<api::CaptureBatchReply>(body);
  decodeAndRoundTrip<api::CaptureStatusesReply>(body);
  decodeAndRoundTrip<api::IngestFileOut>(body);
  decodeAndRoundTrip<api::SignedUploadTicket>(body);
  // Decode only: json_models_seam.cpp instantiates no encoder for this reply.
  decodeOnly<api::IngestRequestReply>(body);

  // local import
  decodeAndRoundTrip<api::MigrationOut>(body);
  decodeAndRoundTrip<api::LocalRegisterReply>(body);
  decodeOnly<api::LocalPendingFilesReply>(body);

  // account
  decodeAndRoundTrip<api::Profile>(body);
  decodeAndRoundTrip<api::AccountDeletionStatus>(body);
  decodeAndRoundTrip<api::InstitutionConfig>(body);
  decodeAndRoundTrip<api::MCPSetup>(body);
  decodeAndRoundTrip<api::SupportTicket>(body);

  // recordings
  decodeAndRoundTrip<api::StreamURL>(body);
  decodeAndRoundTrip<api::TranscriptReply>(body);

  // search
  decodeAndRoundTrip<api::SearchEverywhereReply>(body);

  // vocabularies
  decodeAndRoundTrip<api::Vocabulary>(body);

  // workspace
  decodeAndRoundTrip<api::ItemCopy>(body);

  // exhibitions
  decodeAndRoundTrip<api::ExhibitionSummary>(body);

  // analysis
  decodeAndRoundTrip<api::CorpusSummary>(body);
  decodeAndRoundTrip<api::CorpusDetail>(body);
  decodeAndRoundTrip<api::CorpusEstimate>(body);
  decodeAndRoundTrip<api::CorpusAnalysisStarted>(body);
  decodeAndRoundTrip<api::CorpusEntities>(body);
  decodeAndRoundTrip<api::CorpusTimeline>(body);
  decodeAndRoundTrip<api::CorpusNetwork>(body);
  decodeAndRoundTrip<api::MergeProposal>(body);
  decodeAndRoundTrip<api::AnalysisPayload>(body);
  decodeAndRoundTrip<api::EntityEvidence>(body);

  // annotations
  decodeAndRoundTrip<api::AnnotationCreated>(body);
  decodeAndRoundTrip<api::AnnotationUpdated>(body);
  decodeAndRoundTrip<api::AnnotationDeleted>(body);
  decodeAndRoundTrip<api::AnnotationTopicsReply>(body);
  decodeAndRoundTrip<api::LibraryAnnotationsReply>(body);
  decodeAndRoundTrip<api::TopicRow>(body);
  decodeAndRoundTrip<api::TopicsReply>(body);

  // catalogue
  decodeAndRoundTrip<api::CatalogueRepository>(body);
  decodeAndRoundTrip<api::CatalogueAuthority>(body);
  decodeAndRoundTrip<api::CatalogueAuthorityRef>(body);
  decodeAndRoundTrip<api::CatalogueDescription>(body);
  decodeAndRoundTrip<api::CatalogueFolioLabel>(body);
  decodeAndRoundTrip<api::CatalogueFolioState>(body);
  decodeAndRoundTrip<api::CatalogueNodeRef>(body);
  decodeAndRoundTrip<api::CatalogueNodeDeletion>(body);
  decodeAndRoundTrip<api::ReferencePlan>(body);
  decodeAndRoundTrip<api::ReferenceResult>(body);

  // documents
  decodeAndRoundTrip<api::DocumentSummary>(body);
  decodeAndRoundTrip<api::DocumentDetail>(body);
  decodeAndRoundTrip<api::DocumentsPage>(body);
  decodeAndRoundTrip<api::DocumentVersion>(body);
  decodeAndRoundTrip<api::CompileReply>(body);

  // reference import
  decodeAndRoundTrip<api::ImportLimits>(body);
  // ImportCandidate and ImportSaveReply are decode-only in json_models_seam_catalogue.cpp.
  decodeOnly<api::ImportCandidate>(body);
  decodeOnly<api::ImportSaveReply>(body);

  // library
  decodeAndRoundTrip<api::CreatedItem>(body);
  decodeAndRoundTrip<api::LibrarySearchReply>(body);
  decodeAndRoundTrip<api::LibrarySearchItem>(body);
  decodeAndRoundTrip<api::LibraryChildrenReply>(body);
  decodeAndRoundTrip<api::LibraryItemRecord>(body);
  decodeAndRoundTrip<api::NoteCreated>(body);
  decodeAndRoundTrip<api::BibliographyEntry>(body);
  decodeAndRoundTrip<api::LibraryGraph>(body);
  decodeAndRoundTrip<api::IndexItemStatus>(body);
  // LibraryExists and LibraryItemTemplate get only a decoder in json_models_seam_library.cpp.
  decodeOnly<api::LibraryExists>(body);
  decodeOnly<api::LibraryItemTemplate>(body);

  // library collections
  decodeAndRoundTrip<api::LibraryCollectionsReply>(body);
  // Checks what the library builds from the same bytes, after the collections reply has been
  // round-tripped; it also decodes the body as a transcription.
  buildFromReply(body);
  decodeAndRoundTrip<api::CreatedCollection>(body);
  decodeAndRoundTrip<api::CollectionMembershipReply>(body);
  decodeAndRoundTrip<api::LibraryTagsReply>(body);

  // perspectives
  decodeAndRoundTrip<api::Perspective>(body);
  decodeAndRoundTrip<api::PerspectiveDetail>(body);
  decodeAndRoundTrip<api::PerspectiveLevel>(body);
  decodeAndRoundTrip<api::PerspectiveNode>(body);
  decodeAndRoundTrip<api::NodeDeleteSummary>(body);
  decodeAndRoundTrip<api::Placement>(body);

  // transcription
  decodeAndRoundTrip<api::ManuscriptTranscription>(body);
  decodeAndRoundTrip<api::TranscriptionSnapshot>(body);
  decodeAndRoundTrip<api::TranscriptionSnapshotDetail>(body);
  // TranscriptionState is instantiated decode-only in json_models_seam_perspectives.cpp.
  decodeOnly<api::TranscriptionState>(body);

  // document outlines
  decodeAndRoundTrip<api::DocumentNodesReply>(body);
  // These three outline replies are decode-only in json_models_seam_writing.cpp.
  decodeOnly<api::GroupedDocumentSources>(body);
  decodeOnly<api::GroupedDocumentNotes>(body);
  decodeOnly<api::NodeSaveConflictReply>(body);

  // writing material
  decodeAndRoundTrip<api::WriteContext>(body);
  decodeAndRoundTrip<api::WriteNotesSearch>(body);
  decodeAndRoundTrip<api::WriteMentions>(body);
  decodeAndRoundTrip<api::WritingDesk>(body);

  // manuscript sources
  decodeAndRoundTrip<api::ResourceSurrogates>(body);
  decodeAndRoundTrip<api::ExchangedText>(body);
  decodeAndRoundTrip<api::TeiAlignment>(body);
  decodeAndRoundTrip<api::LeavesPage>(body);
  // FacsimileState and ExchangedTextList get only the decoder in json_models_seam_manuscripts.cpp.
  decodeOnly<api::FacsimileState>(body);
  decodeOnly<api::ExchangedTextList>(body);

  // reading
  decodeAndRoundTrip<api::ReadingDocument>(body);
  decodeAndRoundTrip<api::ReadingSequence>(body);

  // analysis review: events, places, analysed text, promotion
  decodeAndRoundTrip<api::CorpusEvents>(body);
  decodeAndRoundTrip<api::ItemEvents>(body);
  decodeAndRoundTrip<api::EventUpdate>(body);
  decodeAndRoundTrip<api::PlaceProposals>(body);
  decodeAndRoundTrip<api::EntityAuthorityLink>(body);
  decodeAndRoundTrip<api::CorpusGeography>(body);
  decodeAndRoundTrip<api::AnalysisMarkup>(body);
  decodeAndRoundTrip<api::AnalysisBodyText>(body);
  decodeAndRoundTrip<api::PromotePreview>(body);
  decodeAndRoundTrip<api::PromoteResult>(body);

  // the ask assistant
  decodeAndRoundTrip<api::AskStatus>(body);
  decodeAndRoundTrip<api::AskThreadsReply>(body);
  decodeAndRoundTrip<api::AskThreadDetail>(body);
  decodeAndRoundTrip<api::AskSuggestionsReply>(body);
  decodeAndRoundTrip<api::AskSummaryStatus>(body);
  decodeAndRoundTrip<api::AskDocumentDetail>(body);
  decodeAndRoundTrip<api::AskSaveReply>(body);
  // Always 0: a broken property aborts inside ORVALE_FUZZ_CHECK and is never reported through the
  // return value.
  return 0;
}
