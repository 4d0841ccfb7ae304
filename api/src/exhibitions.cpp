/*
 * Maps exhibition summaries to and from JSON objects, fetches the list of them from the publish
 * endpoint, and hashes a summary over all nine of its fields. A listing reply is decoded through a
 * private envelope whose one required member holds the array, and each element then goes through
 * ExhibitionSummary::decode.
 */
#include "orvale/api/exhibitions.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/hashing.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

ExhibitionSummary ExhibitionSummary::decode(const JSONObjectReader& r) {
  // Only id must be present. A missing status becomes "draft" and the other missing strings become
  // empty, so encoding a decoded summary writes "title": "" where the reply had no title.
  return {
      .id = r.required<std::string>("id"),
      .title = r.defaulted<std::string>("title", ""),
      .subtitle = r.defaulted<std::string>("subtitle", ""),
      .slug = r.defaulted<std::string>("slug", ""),
      .status = r.defaulted<std::string>("status", "draft"),
      .visibility = r.defaulted<std::string>("visibility", ""),
      .publishedAt = r.optional<std::string>("published_at"),
      .updatedAt = r.optional<std::string>("updated_at"),
      .url = r.optional<std::string>("url"),
  };
}

void ExhibitionSummary::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("subtitle", subtitle);
  w.write("slug", slug);
  w.write("status", status);
  w.write("visibility", visibility);
  w.writeIfPresent("url", url);
  w.writeIfPresent("published_at", publishedAt);
  w.writeIfPresent("updated_at", updatedAt);
}

namespace {

struct ExhibitionsEnvelope {
  std::vector<ExhibitionSummary> exhibitions;
  static ExhibitionsEnvelope decode(const JSONObjectReader& r) {
    return {r.required<std::vector<ExhibitionSummary>>("exhibitions")};
  }
};

}  // namespace

// Relies on this object being the ExhibitionEndpoints base of an OrvaleClient; each request is
// built and run through that client.
OrvaleClient& ExhibitionEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<ExhibitionSummary> ExhibitionEndpoints::exhibitions(const std::optional<std::string>& connectionId) {
  auto request = client().request("GET", "/api/publish/exhibitions", {.query = detail::connectionQuery(connectionId)});
  return run<ExhibitionsEnvelope>(client(), request).exhibitions;
}

}  // namespace orvale::api

std::size_t std::hash<orvale::api::ExhibitionSummary>::operator()(
    const orvale::api::ExhibitionSummary& e) const noexcept {
  return orvale::api::HashMixer()
      .add(e.id)
      .add(e.title)
      .add(e.subtitle)
      .add(e.slug)
      .add(e.status)
      .add(e.visibility)
      .add(e.publishedAt)
      .add(e.updatedAt)
      .add(e.url)
      .value();
}
