/*
 * Instantiates the coding templates for the document-outline, writing-material and ask-assistant
 * models. Three outline replies get only the decoder, because json_models.cpp only decodes them.
 * Every other model here is round-tripped and so needs the encoder as well.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/ask_replies.hpp"
#include "orvale/api/document_outline_replies.hpp"
#include "orvale/api/writing_desk_models.hpp"
#include "orvale/api/writing_material_models.hpp"

// document outlines
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::DocumentNodesReply);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::GroupedDocumentSources);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::GroupedDocumentNotes);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::NodeSaveConflictReply);

// writing material
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::WriteContext);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::WriteNotesSearch);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::WriteMentions);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::WritingDesk);

// the ask assistant
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AskStatus);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AskThreadsReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AskThreadDetail);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AskSuggestionsReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AskSummaryStatus);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AskDocumentDetail);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::AskSaveReply);
