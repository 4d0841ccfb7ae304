/*
 * Instantiates decodeModel and encodeModel for the corpus-analysis and annotation models, all of
 * which json_models.cpp round-trips, so none of them uses the decode-only macro.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/analysis_corpora.hpp"
#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/analysis_views.hpp"
#include "orvale/api/annotations.hpp"

// analysis
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusSummary);
// Each line yields both templates for one model; a model without a line here leaves an undefined
// reference when the target links.
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusDetail);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusEstimate);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusAnalysisStarted);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusEntities);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusTimeline);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CorpusNetwork);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::MergeProposal);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AnalysisPayload);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::EntityEvidence);

// annotations
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AnnotationCreated);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AnnotationUpdated);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AnnotationDeleted);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AnnotationTopicsReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LibraryAnnotationsReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::TopicRow);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::TopicsReply);
