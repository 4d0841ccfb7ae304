/*
 * Instantiates the decoder and encoder for the account, recording, search, vocabulary, workspace
 * and exhibition models that json_models.cpp round-trips. Each macro expands to two explicit
 * instantiations of the templates defined in json_models_seam_impl.hpp.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/account_models.hpp"
#include "orvale/api/exhibitions.hpp"
#include "orvale/api/recording_models.hpp"
#include "orvale/api/search.hpp"
#include "orvale/api/vocabularies.hpp"
#include "orvale/api/workspace.hpp"

// account
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::Profile);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AccountDeletionStatus);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::InstitutionConfig);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::MCPSetup);
// A model added to these groups in the target needs a matching line here.
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::SupportTicket);

// recordings
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::StreamURL);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::TranscriptReply);

// search
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::SearchEverywhereReply);

// vocabularies
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::Vocabulary);

// workspace
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ItemCopy);

// exhibitions
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ExhibitionSummary);
