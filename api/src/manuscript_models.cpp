/*
 * JSON coding for manuscript facsimile models, plus a leaf image assembled from a raw HTTP reply.
 * The decoders differ in strictness. FacsimileSource, ManuscriptLeaf's index and label, and
 * LeavesPage require their keys. FacsimileLink and CapturesSummary fill missing strings with ""
 * and counts with 0, and FacsimileState fills its flags with false and its sources with an empty
 * list. LeafImage keeps the body as its data and takes its label and dimensions from headers
 * through two local helpers that never fail, giving an empty label or no value instead.
 */
#include "orvale/api/manuscript_models.hpp"

#include <charconv>

#include "orvale/api/json_coding.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::api {

namespace {

// An optional sign, then one or more ASCII digits and nothing else, fitting 64 bits.
std::optional<std::int64_t> strictHeaderInteger(const std::optional<std::string>& value) {
  // An absent header yields no value.
  if (!value) return std::nullopt;
  std::string_view text = *value;
  bool negative = false;
  // Only one sign is stripped, so "+-5" leaves "-5", which the digit check below rejects.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // "", "+" and "-" have no digits and yield no value.
  if (text.empty()) return std::nullopt;
  // Any other character, including spaces, rejects the whole value: " 42" and "4 2" give none.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Read with the sign in place so the most negative value fits.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t result = 0;
  // Out of range values fail here: "9223372036854775808" gives none while "-9223372036854775808"
  // fits.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return result;
}

// Header bytes that are not UTF-8 are taken as ISO 8859-1, whose code points are its bytes.
std::string headerText(std::string bytes) {
  // Text that is already valid UTF-8 is kept unchanged; otherwise every byte at or above 0x80 is
  // re-encoded, including bytes that formed valid sequences.
  if (base::isValidUTF8(bytes)) return bytes;
  std::string text;
  // Each input byte becomes at most two output bytes.
  text.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // A byte of 0x80 or more becomes two bytes, e.g. 0xE9 gives 0xC3 then 0xA9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

}  // namespace

// Every key is required, error and shelfmark included, so a source must carry them even when
// empty; keys here are camelCase, not snake_case.
FacsimileSource FacsimileSource::decode(const JSONObjectReader& r) {
  return {
      .key = r.required<std::string>("key"),
      .kind = r.required<std::string>("kind"),
      .status = r.required<std::string>("status"),
      .error = r.required<std::string>("error"),
      .label = r.required<std::string>("label"),
      .manifestUrl = r.required<std::string>("manifestUrl"),
      .pageCount = r.required<std::int64_t>("pageCount"),
      .repository = r.required<std::string>("repository"),
      .shelfmark = r.required<std::string>("shelfmark"),
  };
}

void FacsimileSource::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("kind", kind);
  w.write("status", status);
  w.write("error", error);
  w.write("label", label);
  w.write("manifestUrl", manifestUrl);
  w.write("pageCount", pageCount);
  w.write("repository", repository);
  w.write("shelfmark", shelfmark);
}

ManuscriptLeaf ManuscriptLeaf::decode(const JSONObjectReader& r) {
  // Positional initialisation: the values must follow the member order index, label, width,
  // height, or they land in the wrong fields.
  return {r.required<std::int64_t>("index"), r.required<std::string>("label"), r.optional<std::int64_t>("width"),
          r.optional<std::int64_t>("height")};
}

void ManuscriptLeaf::encode(JSONObjectWriter& w) const {
  w.write("index", index);
  w.write("label", label);
  w.writeIfPresent("width", width);
  w.writeIfPresent("height", height);
}

// All six keys are required, hasMore included, so a partial page reply fails instead of being
// guessed.
LeavesPage LeavesPage::decode(const JSONObjectReader& r) {
  return {
      .sourceKey = r.required<std::string>("sourceKey"),
      .canvases = r.required<std::vector<ManuscriptLeaf>>("canvases"),
      .totalCanvases = r.required<std::int64_t>("totalCanvases"),
      .returned = r.required<std::int64_t>("returned"),
      .offset = r.required<std::int64_t>("offset"),
      .hasMore = r.required<bool>("hasMore"),
  };
}

void LeavesPage::encode(JSONObjectWriter& w) const {
  w.write("sourceKey", sourceKey);
  w.write("canvases", canvases);
  w.write("totalCanvases", totalCanvases);
  w.write("returned", returned);
  w.write("offset", offset);
  w.write("hasMore", hasMore);
}

// A missing label header gives an empty label; a missing or malformed width or height gives no
// value rather than an error.
LeafImage LeafImage::fromReply(std::string body, const HTTPHeaders& headers) {
  return {
      .data = std::move(body),
      .canvasLabel = headerText(headers.get("X-IIIF-Canvas-Label").value_or("")),
      .width = strictHeaderInteger(headers.get("X-IIIF-Width")),
      .height = strictHeaderInteger(headers.get("X-IIIF-Height")),
  };
}

// Defaulted fields are always written back by encode, while optional ones like viewerUrl and folio
// are written only when present.
FacsimileLink FacsimileLink::decode(const JSONObjectReader& r) {
  return {
      .repository = r.defaulted<std::string>("repository", ""),
      .shelfmark = r.defaulted<std::string>("shelfmark", ""),
      .manifestUrl = r.defaulted<std::string>("manifestUrl", ""),
      .viewerUrl = r.optional<std::string>("viewerUrl"),
      .label = r.defaulted<std::string>("label", ""),
      .canvasCount = r.defaulted<std::int64_t>("canvasCount", 0),
      .iiifVersion = r.optional<std::string>("iiifVersion"),
      .itemKey = r.optional<std::string>("itemKey"),
      .source = r.defaulted<std::string>("source", ""),
      .folio = r.optional<std::string>("folio"),
      .resolvedAt = r.optional<std::string>("resolvedAt"),
  };
}

void FacsimileLink::encode(JSONObjectWriter& w) const {
  w.write("repository", repository);
  w.write("shelfmark", shelfmark);
  w.write("manifestUrl", manifestUrl);
  w.writeIfPresent("viewerUrl", viewerUrl);
  w.write("label", label);
  w.write("canvasCount", canvasCount);
  w.writeIfPresent("iiifVersion", iiifVersion);
  w.writeIfPresent("itemKey", itemKey);
  w.write("source", source);
  w.writeIfPresent("folio", folio);
  w.writeIfPresent("resolvedAt", resolvedAt);
}

// Every key may be missing; only itemKey stays absent instead of taking a default.
CapturesSummary CapturesSummary::decode(const JSONObjectReader& r) {
  return {
      .facsimileId = r.defaulted<std::string>("facsimileId", ""),
      .manifestUrl = r.defaulted<std::string>("manifestUrl", ""),
      .count = r.defaulted<std::int64_t>("count", 0),
      .totalCount = r.defaulted<std::int64_t>("totalCount", 0),
      .pendingCount = r.defaulted<std::int64_t>("pendingCount", 0),
      .failedCount = r.defaulted<std::int64_t>("failedCount", 0),
      .status = r.defaulted<std::string>("status", ""),
      .error = r.defaulted<std::string>("error", ""),
      .repository = r.defaulted<std::string>("repository", ""),
      .shelfmark = r.defaulted<std::string>("shelfmark", ""),
      .itemKey = r.optional<std::string>("itemKey"),
  };
}

void CapturesSummary::encode(JSONObjectWriter& w) const {
  w.write("facsimileId", facsimileId);
  w.write("manifestUrl", manifestUrl);
  w.write("count", count);
  w.write("totalCount", totalCount);
  w.write("pendingCount", pendingCount);
  w.write("failedCount", failedCount);
  w.write("status", status);
  w.write("error", error);
  w.write("repository", repository);
  w.write("shelfmark", shelfmark);
  w.writeIfPresent("itemKey", itemKey);
}

// The nested facsimile and captures objects are optional, and a missing sources list decodes as
// empty.
FacsimileState FacsimileState::decode(const JSONObjectReader& r) {
  return {
      .linked = r.defaulted<bool>("linked", false),
      .available = r.defaulted<bool>("available", false),
      .capturesAvailable = r.defaulted<bool>("capturesAvailable", false),
      .facsimile = r.optional<FacsimileLink>("facsimile"),
      .captures = r.optional<CapturesSummary>("captures"),
      .sources = r.defaulted<std::vector<FacsimileSource>>("sources", {}),
  };
}

}  // namespace orvale::api
