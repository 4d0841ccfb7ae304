/*
 * Maps the ask feature's records to and from JSON objects, with one decode and one encode per type
 * over the same keys. decode reads each key with required, optional or defaulted, and encode
 * follows that choice. Members read as optional are written with writeIfPresent, so an absent key
 * stays absent. Defaulted members are written unconditionally, so a missing key comes back out
 * holding its fallback value. Nested records such as AskFacsimile inside AskSource and AskUsage
 * inside AskDone go through the same reader and writer calls as plain values.
 */
#include "orvale/api/ask_models.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// Four keys must be present; the four optional ones stay empty when missing and are left out again
// by encode, so a decoded facsimile re-encodes with the same set of keys.
AskFacsimile AskFacsimile::decode(const JSONObjectReader& r) {
  return {
      .shelfmark = r.required<std::string>("shelfmark"),
      .repository = r.required<std::string>("repository"),
      .manifestUrl = r.required<std::string>("manifestUrl"),
      .leaves = r.required<std::int64_t>("leaves"),
      .itemKey = r.optional<std::string>("itemKey"),
      .sourceKey = r.optional<std::string>("sourceKey"),
      .viewerUrl = r.optional<std::string>("viewerUrl"),
      .label = r.optional<std::string>("label"),
  };
}

void AskFacsimile::encode(JSONObjectWriter& w) const {
  w.write("shelfmark", shelfmark);
  w.write("repository", repository);
  w.write("manifestUrl", manifestUrl);
  w.write("leaves", leaves);
  w.writeIfPresent("itemKey", itemKey);
  w.writeIfPresent("sourceKey", sourceKey);
  w.writeIfPresent("viewerUrl", viewerUrl);
  w.writeIfPresent("label", label);
}

// n is required alongside the text fields, while attachmentKey, page, rects and facsimile are
// optional, so a source with no page or rects decodes with those left empty.
AskSource AskSource::decode(const JSONObjectReader& r) {
  return {
      .n = r.required<std::int64_t>("n"),
      .itemKey = r.required<std::string>("itemKey"),
      .attachmentKey = r.optional<std::string>("attachmentKey"),
      .title = r.required<std::string>("title"),
      .creators = r.required<std::string>("creators"),
      .year = r.required<std::string>("year"),
      .itemType = r.required<std::string>("itemType"),
      .locator = r.required<std::string>("locator"),
      .quote = r.required<std::string>("quote"),
      .page = r.optional<std::int64_t>("page"),
      .rects = r.optional<std::vector<AskSourceRect>>("rects"),
      .facsimile = r.optional<AskFacsimile>("facsimile"),
  };
}

void AskSource::encode(JSONObjectWriter& w) const {
  w.write("n", n);
  w.write("itemKey", itemKey);
  w.writeIfPresent("attachmentKey", attachmentKey);
  w.write("title", title);
  w.write("creators", creators);
  w.write("year", year);
  w.write("itemType", itemType);
  w.write("locator", locator);
  w.write("quote", quote);
  w.writeIfPresent("page", page);
  w.writeIfPresent("rects", rects);
  w.writeIfPresent("facsimile", facsimile);
}

// Every key is defaulted, so even an empty object decodes, as n 0, empty action and detail, and
// empty args and added. args keeps each argument as an undecoded JSONValue, so arguments of any
// shape pass through.
AskStep AskStep::decode(const JSONObjectReader& r) {
  return {
      .n = r.defaulted<std::int64_t>("n", 0),
      .action = r.defaulted<std::string>("action", ""),
      .args = r.defaulted<std::map<std::string, JSONValue>>("args", {}),
      .detail = r.defaulted<std::string>("detail", ""),
      .added = r.defaulted<std::vector<std::int64_t>>("added", {}),
  };
}

// All five keys are written even when they hold their fallbacks, so a step decoded from an empty
// object encodes as n 0 with empty strings and containers.
void AskStep::encode(JSONObjectWriter& w) const {
  w.write("n", n);
  w.write("action", action);
  w.write("args", args);
  w.write("detail", detail);
  w.write("added", added);
}

// Each count falls back to 0 and complete to false, so a reply without these keys reads as zero
// works, not complete; nothing checks that the counts add up.
AskMapCoverage AskMapCoverage::decode(const JSONObjectReader& r) {
  return {
      .works = r.defaulted<std::int64_t>("works", 0),
      .readable = r.defaulted<std::int64_t>("readable", 0),
      .mapped = r.defaulted<std::int64_t>("mapped", 0),
      .stale = r.defaulted<std::int64_t>("stale", 0),
      .queued = r.defaulted<std::int64_t>("queued", 0),
      .unmapped = r.defaulted<std::int64_t>("unmapped", 0),
      .failed = r.defaulted<std::int64_t>("failed", 0),
      .unreadable = r.defaulted<std::int64_t>("unreadable", 0),
      .complete = r.defaulted<bool>("complete", false),
  };
}

void AskMapCoverage::encode(JSONObjectWriter& w) const {
  w.write("works", works);
  w.write("readable", readable);
  w.write("mapped", mapped);
  w.write("stale", stale);
  w.write("queued", queued);
  w.write("unmapped", unmapped);
  w.write("failed", failed);
  w.write("unreadable", unreadable);
  w.write("complete", complete);
}

// Only sourceKey, threadId and turnId may be missing; every other key, dailyLimit included, is
// required.
AskProposal AskProposal::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .source = r.required<std::int64_t>("source"),
      .itemKey = r.required<std::string>("itemKey"),
      .repository = r.required<std::string>("repository"),
      .shelfmark = r.required<std::string>("shelfmark"),
      .manifestUrl = r.required<std::string>("manifestUrl"),
      .sourceKey = r.optional<std::string>("sourceKey"),
      .leaf = r.required<std::string>("leaf"),
      .question = r.required<std::string>("question"),
      .dailyLimit = r.required<std::int64_t>("dailyLimit"),
      .threadId = r.optional<std::string>("threadId"),
      .turnId = r.optional<std::string>("turnId"),
  };
}

void AskProposal::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("source", source);
  w.write("itemKey", itemKey);
  w.write("repository", repository);
  w.write("shelfmark", shelfmark);
  w.write("manifestUrl", manifestUrl);
  w.writeIfPresent("sourceKey", sourceKey);
  w.write("leaf", leaf);
  w.write("question", question);
  w.write("dailyLimit", dailyLimit);
  w.writeIfPresent("threadId", threadId);
  w.writeIfPresent("turnId", turnId);
}

// The wire keys are snake_case (input_tokens, cost_usd, ttft_seconds) while the members are
// camelCase, and encode uses the same keys, so a rename on either side must keep this mapping.
// Each value falls back to 0.
AskUsage AskUsage::decode(const JSONObjectReader& r) {
  return {
      .inputTokens = r.defaulted<std::int64_t>("input_tokens", 0),
      .outputTokens = r.defaulted<std::int64_t>("output_tokens", 0),
      .costUSD = r.defaulted<double>("cost_usd", 0),
      .seconds = r.defaulted<double>("seconds", 0),
      .ttftSeconds = r.defaulted<double>("ttft_seconds", 0),
  };
}

void AskUsage::encode(JSONObjectWriter& w) const {
  w.write("input_tokens", inputTokens);
  w.write("output_tokens", outputTokens);
  w.write("cost_usd", costUSD);
  w.write("seconds", seconds);
  w.write("ttft_seconds", ttftSeconds);
}

// A missing usage becomes a default-built AskUsage. summary and exhibition stay undecoded
// JSONValues and are passed on as received.
AskDone AskDone::decode(const JSONObjectReader& r) {
  return {
      .usage = r.defaulted<AskUsage>("usage", {}),
      .documentId = r.optional<std::string>("documentId"),
      .documentUrl = r.optional<std::string>("documentUrl"),
      .threadId = r.optional<std::string>("threadId"),
      .turnId = r.optional<std::string>("turnId"),
      .model = r.defaulted<std::string>("model", ""),
      .mode = r.defaulted<std::string>("mode", ""),
      .itemKeys = r.defaulted<std::vector<std::string>>("itemKeys", {}),
      .summary = r.optional<JSONValue>("summary"),
      .exhibition = r.optional<JSONValue>("exhibition"),
  };
}

// usage, model, mode and itemKeys are written even when they hold their fallbacks; the other keys
// only when set.
void AskDone::encode(JSONObjectWriter& w) const {
  w.write("usage", usage);
  w.writeIfPresent("documentId", documentId);
  w.writeIfPresent("documentUrl", documentUrl);
  w.writeIfPresent("threadId", threadId);
  w.writeIfPresent("turnId", turnId);
  w.write("model", model);
  w.write("mode", mode);
  w.write("itemKeys", itemKeys);
  w.writeIfPresent("summary", summary);
  w.writeIfPresent("exhibition", exhibition);
}

}  // namespace orvale::api
