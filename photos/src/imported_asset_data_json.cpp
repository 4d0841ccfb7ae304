// The JSON coding of the provenance record, over the library's own small JSON text helpers.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "json_text.hpp"
#include "orvale/photos/imported_asset_data.hpp"

namespace orvale::photos {
namespace {

using detail::json::JSONError;
using detail::json::Value;
using Members = std::map<std::string, Value, std::less<>>;

// "2021-07-14T00:30:00Z", with as many fraction digits as the date needs (up to nine).
std::string isoDate(Date date) {
  using namespace std::chrono;
  // floor rounds toward the past, so an instant before 1970 still splits into a day and a time of
  // day between 0 and 24 hours.
  const auto nanos = time_point_cast<nanoseconds>(date);
  const auto secs = floor<seconds>(nanos);
  const auto day = floor<days>(secs);
  const year_month_day ymd(day);
  const hh_mm_ss time(secs - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  std::string result = text;
  // The fraction is what remains below the whole second: for 1.5 s it is 500000000 ns, printed as
  // ".500000000" and trimmed to ".5". Since it is nonzero, the trimming stops before the dot.
  if (const auto fraction = (nanos - secs).count(); fraction != 0) {
    std::snprintf(text, sizeof text, ".%09ld", static_cast<long>(fraction));
    std::string digits = text;
    while (digits.back() == '0') digits.pop_back();
    result += digits;
  }
  return result + "Z";
}

// The parts of "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" read strictly.
std::optional<Date> parseIsoDate(std::string_view text) {
  using namespace std::chrono;
  // Returns none when the text is too short for the field or holds a non-digit there, so a short
  // text fails here before the separators are looked at.
  auto digits = [&](size_t at, size_t count) -> std::optional<int> {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
             s = digits(17, 2);
  // The minimum length of 20 keeps text[19] within range at the fraction check.
  if (!y || !mo || !d || !h || !mi || !s || text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // ok() rejects days the month lacks, such as February 30; a seconds field of 60 is also refused.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  size_t at = 19;
  nanoseconds fraction{0};
  if (text[at] == '.') {
    // Each digit is worth a tenth of the one before: ".25" adds 2 × 100000000 and 5 × 10000000 ns.
    // A tenth digit finds scale at 0 and fails.
    int64_t scale = 100'000'000;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (scale == 0) return std::nullopt;  // finer than nanoseconds
      fraction += nanoseconds((text[at] - '0') * scale);
      scale /= 10;
    }
    // A dot with no digits after it.
    if (scale == 100'000'000) return std::nullopt;
  }
  int offsetSeconds = 0;
  if (text.substr(at) == "Z") {
    at += 1;
  } else if (text.size() == at + 6 && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    const auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // "+02:00" gives 7200 s; subtracting it below turns 12:00+02:00 into 10:00 UTC.
    offsetSeconds = (*oh * 3600 + *om * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  }
  if (at != text.size()) return std::nullopt;
  const auto local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + fraction;
  return time_point_cast<Date::duration>(local - seconds(offsetSeconds));
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(bytes.data(), bytes.size()), g_free);
  return text.get();
}

// Standard base64 with padding, nothing else (GLib's decoder skips what it does not know).
std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text) {
  // find_last_not_of gives npos for a text made only of '=', and npos + 1 wraps to 0, so padding
  // becomes the whole length and is refused. An empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  const size_t padding = text.size() - std::min(text.find_last_not_of('=') + 1, text.size());
  if (padding > 2) return std::nullopt;
  // Only the part before the padding is checked, so an '=' inside the text fails as an unknown
  // character.
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')) {
      return std::nullopt;
    }
  }
  gsize length = 0;
  std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(text.c_str(), &length), g_free);
  return std::vector<std::uint8_t>(bytes.get(), bytes.get() + length);
}

// Appends "key": value for each field; optional fields only when present.
class ObjectWriter {
 public:
  // The comma operator writes the key before the value.
  void field(const char* key, const std::string& value) { name(key), detail::json::appendString(out_, value); }
  void field(const char* key, int64_t value) { name(key), detail::json::appendInteger(out_, value); }
  void field(const char* key, double value) { name(key), detail::json::appendNumber(out_, value); }
  // The non-template overloads for Date and byte vectors are exact matches, so they win over this
  // template for those types.
  template <typename T>
  void field(const char* key, const std::optional<T>& value) {
    if (value) field(key, *value);
  }
  void field(const char* key, const std::optional<Date>& value) {
    if (value) field(key, isoDate(*value));
  }
  void field(const char* key, const std::optional<std::vector<std::uint8_t>>& value) {
    if (value) field(key, base64(*value));
  }
  std::string finish() { return out_ + "}"; }

 private:
  void name(const char* key) {
    // Before the first field out_ holds only "{", so every field but the first gets a comma in
    // front.
    out_ += out_.size() > 1 ? "," : "";
    detail::json::appendString(out_, key);
    out_ += ':';
  }
  std::string out_ = "{";
};

// Reads fields of one parsed object, naming the key in every failure.
class ObjectReader {
 public:
  explicit ObjectReader(Members members) : members_(std::move(members)) {}

  template <typename T>
  std::optional<T> optional(const char* key) {
    auto it = members_.find(key);
    // A JSON null counts as absent, the same as a missing key.
    if (it == members_.end() || it->second.kind == Value::Kind::null) return std::nullopt;
    try {
      return read<T>(it->second);
    } catch (const JSONError& error) {
      // fail never returns, so no path leaves this function without a value.
      fail(key, error.what());
    }
  }

  template <typename T>
  T required(const char* key) {
    auto it = members_.find(key);
    // Presence is checked here first, so a missing key is reported as "missing" and the optional
    // read below cannot return none.
    if (it == members_.end() || it->second.kind == Value::Kind::null) fail(key, "missing");
    return *optional<T>(key);
  }

 private:
  [[noreturn]] static void fail(const char* key, const std::string& why) {
    throw ImportedAssetDataCodingError(std::string("Not a provenance record: \"") + key + "\": " + why);
  }

  template <typename T>
  static T read(const Value& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (value.kind != Value::Kind::string) throw JSONError("not a string");
      return value.text;
    } else if constexpr (std::is_same_v<T, int64_t>) {
      if (value.kind != Value::Kind::number) throw JSONError("not a number");
      return detail::json::integerOf(value);
    } else if constexpr (std::is_same_v<T, double>) {
      if (value.kind != Value::Kind::number) throw JSONError("not a number");
      return detail::json::doubleOf(value);
    } else if constexpr (std::is_same_v<T, Date>) {
      // A date must be a JSON string that parses strictly.
      auto date = value.kind == Value::Kind::string ? parseIsoDate(value.text) : std::nullopt;
      if (!date) throw JSONError("not an ISO 8601 date");
      return *date;
    } else {
      // This branch serves byte vectors: a base64 string with padding.
      auto bytes = value.kind == Value::Kind::string ? fromBase64(value.text) : std::nullopt;
      if (!bytes) throw JSONError("not base64");
      return *bytes;
    }
  }

  Members members_;
};

}  // namespace

// Optional fields that hold no value are left out, not written as null.
std::string ImportedAssetData::toJSON() const {
  try {
    ObjectWriter out;
    out.field("localIdentifier", localIdentifier);
    out.field("originalFilename", originalFilename);
    out.field("captureDate", captureDate);
    out.field("cameraMake", cameraMake);
    out.field("cameraModel", cameraModel);
    out.field("gpsLatitude", gpsLatitude);
    out.field("gpsLongitude", gpsLongitude);
    out.field("pixelWidth", pixelWidth);
    out.field("pixelHeight", pixelHeight);
    out.field("exifOrientation", exifOrientation);
    out.field("sha256", sha256);
    out.field("fileByteSize", fileByteSize);
    out.field("thumbnailData", thumbnailData);
    out.field("photoCloudIdentifier", photoCloudIdentifier);
    return out.finish();
  } catch (const JSONError& error) {
    throw ImportedAssetDataCodingError(error.what());
  }
}

ImportedAssetData ImportedAssetData::fromJSON(std::string_view json) {
  Members members;
  try {
    // A text that is not one JSON object fails here with the parser's message; type and presence
    // failures come later from ObjectReader and name their key.
    members = detail::json::parseObject(json);
  } catch (const JSONError& error) {
    throw ImportedAssetDataCodingError(error.what());
  }
  ObjectReader in(std::move(members));
  ImportedAssetData record;
  record.localIdentifier = in.optional<std::string>("localIdentifier");
  record.originalFilename = in.optional<std::string>("originalFilename");
  record.captureDate = in.optional<Date>("captureDate");
  record.cameraMake = in.optional<std::string>("cameraMake");
  record.cameraModel = in.optional<std::string>("cameraModel");
  record.gpsLatitude = in.optional<double>("gpsLatitude");
  record.gpsLongitude = in.optional<double>("gpsLongitude");
  // Only the pixel sizes, sha256 and fileByteSize are required; keys that are not read here are
  // ignored.
  record.pixelWidth = in.required<int64_t>("pixelWidth");
  record.pixelHeight = in.required<int64_t>("pixelHeight");
  record.exifOrientation = in.optional<int64_t>("exifOrientation");
  record.sha256 = in.required<std::string>("sha256");
  record.fileByteSize = in.required<int64_t>("fileByteSize");
  record.thumbnailData = in.optional<std::vector<std::uint8_t>>("thumbnailData");
  record.photoCloudIdentifier = in.optional<std::string>("photoCloudIdentifier");
  return record;
}

}  // namespace orvale::photos
