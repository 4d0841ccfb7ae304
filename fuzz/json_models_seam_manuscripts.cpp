/*
 * Instantiates the coding templates for the manuscript surrogate and exchanged-text models.
 * FacsimileState and ExchangedTextList get only the decoder, because json_models.cpp only decodes
 * them.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/manuscript_models.hpp"
#include "orvale/api/surrogate_models.hpp"
#include "orvale/api/text_exchange_models.hpp"

// manuscript sources
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ResourceSurrogates);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::ExchangedText);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::TeiAlignment);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LeavesPage);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::FacsimileState);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::ExchangedTextList);
