/*
 * Instantiates both templates for the perspective and transcription models and only the decoder
 * for TranscriptionState. The ManuscriptTranscription decoder also serves the reading-block check
 * in buildFromReply in json_models.cpp.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/perspective_models.hpp"
#include "orvale/api/transcription_models.hpp"

// perspectives
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::Perspective);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::PerspectiveDetail);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::PerspectiveLevel);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::PerspectiveNode);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::NodeDeleteSummary);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::Placement);

// transcription
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ManuscriptTranscription);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::TranscriptionSnapshot);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::TranscriptionSnapshotDetail);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::TranscriptionState);
