/*
 * Explicitly instantiates decodeModel, and encodeModel for models that are written back, for the
 * identity, catalogue-tree, capture, upload and local-import models. json_models.cpp tests these
 * through json_models_seam.hpp alone, so a model without a line here makes the target fail to
 * link.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/captures.hpp"
#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/api/local_import.hpp"
#include "orvale/api/uploads.hpp"

// identity and connections
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::WhoAmI);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ConnectionRow);

// catalogue tree
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CatalogueTree);

// captures and uploads
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CaptureListReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CaptureBatchReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CaptureStatusesReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::IngestFileOut);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::SignedUploadTicket);
// Decoder only, matching the decodeOnly call in the target.
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::IngestRequestReply);

// local import
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::MigrationOut);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LocalRegisterReply);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::LocalPendingFilesReply);
