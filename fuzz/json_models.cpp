// The service's richest replies, the ask assistant's replies and the local-import records decoded
// from arbitrary bytes: the decoder either refuses them as undecodable or returns a model, never
// anything else; a model it returns writes out and reads back as itself.
#include "fuzz_support.hpp"
#include "json_models_seam.hpp"
#include "orvale/api/ask_replies.hpp"
#include "orvale/api/captures.hpp"
#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/api/local_import.hpp"

namespace {

template <class Model>
void decodeAndRoundTrip(std::string_view body) {
  auto model = orvale::fuzz::decodeModel<Model>(body);
  if (!model) return;
  auto written = orvale::fuzz::encodeModel(*model);
  ORVALE_FUZZ_CHECK(written.has_value());
  auto reread = orvale::fuzz::decodeModel<Model>(*written);
  ORVALE_FUZZ_CHECK(reread.has_value());
  ORVALE_FUZZ_CHECK(*reread == *model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every model reads the same bytes: a seed for one is a mutation start for the others.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  decodeAndRoundTrip<orvale::api::WhoAmI>(body);
  decodeAndRoundTrip<orvale::api::CatalogueTree>(body);
  decodeAndRoundTrip<orvale::api::CaptureListReply>(body);
  decodeAndRoundTrip<orvale::api::MigrationOut>(body);
  decodeAndRoundTrip<orvale::api::LocalRegisterReply>(body);
  decodeAndRoundTrip<orvale::api::AskStatus>(body);
  decodeAndRoundTrip<orvale::api::AskThreadsReply>(body);
  decodeAndRoundTrip<orvale::api::AskThreadDetail>(body);
  decodeAndRoundTrip<orvale::api::AskSuggestionsReply>(body);
  decodeAndRoundTrip<orvale::api::AskSummaryStatus>(body);
  decodeAndRoundTrip<orvale::api::AskDocumentDetail>(body);
  decodeAndRoundTrip<orvale::api::AskSaveReply>(body);
  return 0;
}
