/*
 * Instantiates decodeModel and encodeModel for the reading models and for the analysis-review
 * models on events, places, analysed text and promotion, all of which json_models.cpp round-trips.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/reading.hpp"

// reading
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ReadingDocument);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ReadingSequence);

// analysis review: events, places, analysed text, promotion
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusEvents);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ItemEvents);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::EventUpdate);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::PlaceProposals);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::EntityAuthorityLink);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusGeography);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AnalysisMarkup);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AnalysisBodyText);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::PromotePreview);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::PromoteResult);
