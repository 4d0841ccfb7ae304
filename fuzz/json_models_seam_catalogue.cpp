/*
 * Instantiates the coding templates for the catalogue, document and reference-import models. All
 * get both decoder and encoder except ImportCandidate and ImportSaveReply, which json_models.cpp
 * only decodes.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/catalogue_descriptions.hpp"
#include "orvale/api/catalogue_folios.hpp"
#include "orvale/api/catalogue_models.hpp"
#include "orvale/api/catalogue_references.hpp"
#include "orvale/api/documents_models.hpp"
#include "orvale/api/reference_import.hpp"

// catalogue
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueRepository);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueAuthority);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueAuthorityRef);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueDescription);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueFolioLabel);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueFolioState);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueNodeRef);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueNodeDeletion);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ReferencePlan);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ReferenceResult);

// documents
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::DocumentSummary);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::DocumentDetail);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::DocumentsPage);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::DocumentVersion);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CompileReply);

// reference import
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ImportLimits);
// Decoder only: encodeModel is never instantiated for these two, so json_models.cpp must call
// decodeOnly on them, not decodeAndRoundTrip.
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::ImportCandidate);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::ImportSaveReply);
