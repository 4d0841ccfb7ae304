/*
 * Instantiates decodeModel and encodeModel for the library item, graph, index and collection
 * models tested in json_models.cpp. This includes LibraryCollectionsReply, whose decoder
 * buildFromReply in the target also uses.
 */
#include "json_models_seam_impl.hpp"
#include "orvale/api/created_item.hpp"
#include "orvale/api/library_collections.hpp"
#include "orvale/api/library_graph.hpp"
#include "orvale/api/library_index.hpp"
#include "orvale/api/library_item_models.hpp"
#include "orvale/api/library_records.hpp"

// library
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CreatedItem);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LibrarySearchReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LibrarySearchItem);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LibraryChildrenReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LibraryItemRecord);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::NoteCreated);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::BibliographyEntry);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LibraryGraph);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::IndexItemStatus);
// LibraryExists and LibraryItemTemplate get only the decoder, matching decodeOnly in the target.
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::LibraryExists);
ORVALE_FUZZ_DECODE_ONLY_MODEL(orvale::api::LibraryItemTemplate);

// library collections
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LibraryCollectionsReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CreatedCollection);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::CollectionMembershipReply);
ORVALE_FUZZ_ROUND_TRIP_MODEL(orvale::api::LibraryTagsReply);
