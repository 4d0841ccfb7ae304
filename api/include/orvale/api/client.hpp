#pragma once

// The headers are C++20. The pkg-config flags set no standard (a caller's newer one must stay
// as it is), so an older default says what to add rather than failing deep inside a header.
#if __cplusplus < 202002L
#error "OrvaleAPI needs C++20 or newer: compile with -std=c++20 (or a newer standard)"
#endif

#include "orvale/api/account.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/annotations.hpp"
#include "orvale/api/ask.hpp"
#include "orvale/api/captures.hpp"
#include "orvale/api/catalogue.hpp"
#include "orvale/api/catalogue_folios.hpp"
#include "orvale/api/client_core.hpp"
#include "orvale/api/connections.hpp"
#include "orvale/api/document_outline.hpp"
#include "orvale/api/documents.hpp"
#include "orvale/api/event_stream.hpp"
#include "orvale/api/exhibitions.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/api/library_collections.hpp"
#include "orvale/api/library_graph.hpp"
#include "orvale/api/library_index.hpp"
#include "orvale/api/library_items.hpp"
#include "orvale/api/library_records.hpp"
#include "orvale/api/local_import.hpp"
#include "orvale/api/manuscripts.hpp"
#include "orvale/api/perspectives.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/recordings.hpp"
#include "orvale/api/reference_import.hpp"
#include "orvale/api/search.hpp"
#include "orvale/api/surrogates.hpp"
#include "orvale/api/text_exchange.hpp"
#include "orvale/api/transcription.hpp"
#include "orvale/api/uploads.hpp"
#include "orvale/api/vocabularies.hpp"
#include "orvale/api/workspace.hpp"
#include "orvale/api/writing_material.hpp"

namespace orvale::api {

// The one object through which programs talk to the service. Each API area adds its
// endpoint methods as a base class, so callers write client.whoAmI(), client.registerBatch(...).
class OrvaleClient : public OrvaleClientCore,
                     public IdentityEndpoints,
                     public SearchEndpoints,
                     public EventStreamEndpoints,
                     public CaptureEndpoints,
                     public UploadEndpoints,
                     public CatalogueEndpoints,
                     public CatalogueFolioEndpoints,
                     public LocalImportEndpoints,
                     public ConnectionEndpoints,
                     public AccountEndpoints,
                     public VocabularyEndpoints,
                     public WorkspaceEndpoints,
                     public ExhibitionEndpoints,
                     public AnalysisEndpoints,
                     public PerspectiveEndpoints,
                     public ReferenceImportEndpoints,
                     public LibraryIndexEndpoints,
                     public DocumentEndpoints,
                     public DocumentOutlineEndpoints,
                     public WritingMaterialEndpoints,
                     public LibraryItemEndpoints,
                     public LibraryRecordEndpoints,
                     public LibraryGraphEndpoints,
                     public LibraryCollectionEndpoints,
                     public AnnotationEndpoints,
                     public TranscriptionEndpoints,
                     public RecordingEndpoints,
                     public ManuscriptEndpoints,
                     public SurrogateEndpoints,
                     public TextExchangeEndpoints,
                     public ReadingEndpoints,
                     public AskEndpoints {
 public:
  using OrvaleClientCore::OrvaleClientCore;
  // A client over the libcurl transports and uploader.
  OrvaleClient(std::string baseURL, OrvaleClientSurface surface, TokenProvider tokenProvider);
};

}  // namespace orvale::api
