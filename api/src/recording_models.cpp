/*
 * Decodes and encodes the recording models from and to JSON objects through JSONObjectReader and
 * JSONObjectWriter, with one decode/encode pair per type and each encode writing the same keys its
 * decode reads. TranscriptReply nests the others: its decode reads a TranscriptJob, an optional
 * Transcriber and Describer, and a list of TranscriptSegment through those types' own decoders.
 * Both providerName methods share one table scan that turns a provider key into a display name and
 * passes unknown keys through unchanged.
 */
#include "orvale/api/recording_models.hpp"

#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// Builds the id from start, end and a std::hash of the text, so segments equal in those three
// share one id while speaker, kind and label play no part; e.g. startMs 1500 and endMs 3200 give
// "1500-3200-" followed by the hash digits.
std::string TranscriptSegment::id() const {
  return std::to_string(startMs) + "-" + std::to_string(endMs) + "-" + std::to_string(std::hash<std::string>{}(text));
}

TranscriptSegment TranscriptSegment::decode(const JSONObjectReader& r) {
  // Designated initializers must appear in the struct's declaration order, so a member reordered
  // in the header must be reordered here too.
  return {
      .startMs = r.required<std::int64_t>("start_ms"),
      .endMs = r.required<std::int64_t>("end_ms"),
      .text = r.required<std::string>("text"),
      .speaker = r.optional<std::string>("speaker"),
      .kind = r.optional<std::string>("kind"),
      .label = r.optional<std::string>("label"),
  };
}

void TranscriptSegment::encode(JSONObjectWriter& w) const {
  w.write("start_ms", startMs);
  w.write("end_ms", endMs);
  w.write("text", text);
  w.writeIfPresent("speaker", speaker);
  w.writeIfPresent("kind", kind);
  w.writeIfPresent("label", label);
}

StreamURL StreamURL::decode(const JSONObjectReader& r) {
  return {
      .url = r.required<std::string>("url"),
      .original = r.optional<std::string>("original"),
      .poster = r.optional<std::string>("poster"),
      .expiresAt = r.required<std::int64_t>("expiresAt"),
      .copy = r.optional<std::string>("copy"),
      .copyError = r.optional<std::string>("copyError"),
  };
}

void StreamURL::encode(JSONObjectWriter& w) const {
  w.write("url", url);
  w.writeIfPresent("original", original);
  w.writeIfPresent("poster", poster);
  w.write("expiresAt", expiresAt);
  w.writeIfPresent("copy", copy);
  w.writeIfPresent("copyError", copyError);
}

TranscriptJob TranscriptJob::decode(const JSONObjectReader& r) {
  // Positional aggregate initialization: the first value fills state and the second fills error,
  // in declaration order.
  return {r.required<std::string>("state"), r.optional<std::string>("error")};
}

void TranscriptJob::encode(JSONObjectWriter& w) const {
  w.write("state", state);
  w.writeIfPresent("error", error);
}

namespace {

using RecordingProviderNames = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Scans the pairs in order and returns the name of the first key equal to provider, so "groq"
// gives "Groq". A provider not in the list comes back unchanged, so an unlisted "acme" stays
// "acme". Matching is exact, so "Groq" with a capital is not found.
std::string recordingProviderName(RecordingProviderNames names, const std::string& provider) {
  for (const auto& [key, name] : names)
    if (key == provider) return std::string(name);
  return provider;
}

}  // namespace

std::string Transcriber::providerName() const {
  return recordingProviderName({{"openai", "OpenAI"}, {"groq", "Groq"}}, provider);
}

Transcriber Transcriber::decode(const JSONObjectReader& r) {
  // Positional: the four keys fill id, label, provider and speakers in declaration order, so the
  // header's member order must stay in step.
  return {r.required<std::string>("id"), r.required<std::string>("label"), r.required<std::string>("provider"),
          r.required<bool>("speakers")};
}

void Transcriber::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
  w.write("provider", provider);
  w.write("speakers", speakers);
}

std::string Describer::providerName() const {
  return recordingProviderName({{"anthropic", "Anthropic"},
                                {"openai", "OpenAI"},
                                {"google", "Google"},
                                {"groq", "Groq"},
                                {"mistral", "Mistral"},
                                {"together", "Together"},
                                {"fireworks", "Fireworks"},
                                {"cerebras", "Cerebras"}},
                               provider);
}

Describer Describer::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::string>("label"), r.required<std::string>("provider")};
}

void Describer::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("label", label);
  w.write("provider", provider);
}

TranscriptReply TranscriptReply::decode(const JSONObjectReader& r) {
  // Here too the initializer order must match the declaration order; encode writes the keys in
  // this same order.
  return {
      .attachmentKey = r.required<std::string>("attachmentKey"),
      .job = r.required<TranscriptJob>("job"),
      .available = r.required<bool>("available"),
      .transcriber = r.optional<Transcriber>("transcriber"),
      .describer = r.optional<Describer>("describer"),
      .minutesLeft = r.optional<double>("minutesLeft"),
      .version = r.optional<std::int64_t>("version"),
      .source = r.optional<std::string>("source"),
      .pieces = r.optional<std::int64_t>("pieces"),
      .speakers = r.required<std::vector<std::string>>("speakers"),
      .segments = r.required<std::vector<TranscriptSegment>>("segments"),
  };
}

void TranscriptReply::encode(JSONObjectWriter& w) const {
  w.write("attachmentKey", attachmentKey);
  w.write("job", job);
  w.write("available", available);
  w.writeIfPresent("transcriber", transcriber);
  w.writeIfPresent("describer", describer);
  w.writeIfPresent("minutesLeft", minutesLeft);
  w.writeIfPresent("version", version);
  w.writeIfPresent("source", source);
  w.writeIfPresent("pieces", pieces);
  w.write("speakers", speakers);
  w.write("segments", segments);
}

}  // namespace orvale::api
