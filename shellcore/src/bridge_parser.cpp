/*
 * Turns a dictionary posted by the page into one BridgeMessage case, or throws BridgeParseError.
 * parse first checks that the body is a dictionary and that it holds a string "type". It then
 * dispatches on that string to a case that reads its fields through a FieldReader over the same
 * dictionary. FieldReader finds a key and keeps it only if it already holds the wanted kind; the
 * value is then required, made optional or replaced by a default. Keys that a case does not read
 * are ignored.
 */
#include "orvale/shellcore/bridge_parser.hpp"

#include <optional>
#include <string_view>

namespace orvale::shellcore {

// The description is built once here, so what() can return a pointer into description_ for as long
// as the error lives. For example, missingField("kind") reads: bridge message lacks a usable
// "kind".
BridgeParseError::BridgeParseError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
  switch (kind_) {
    case Kind::notADictionary: description_ = "bridge message body is not a dictionary"; break;
    case Kind::missingField: description_ = "bridge message lacks a usable \"" + detail_ + "\""; break;
    case Kind::unknownType: description_ = "bridge message has the unknown type \"" + detail_ + "\""; break;
  }
}

namespace {

// Token and project id end up in request headers, where a line break or NUL could smuggle in
// a header of the page's choosing.
bool fitsInHeader(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set of characters searched for. A view built from
  // the literal alone would stop at the NUL, and only CR and LF would be searched.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The readings of one field of a message body. A value of another kind never converts: a
// number where a string is expected counts as absent, and so does a boolean where a number is.
class FieldReader {
 public:
  explicit FieldReader(const BridgeValue::Dictionary& fields) : fields_(fields) {}

  std::string requiredString(std::string_view key) const {
    const std::string* value = string(key);
    // An empty string is refused the same way as an absent or mistyped one, so a required field
    // always carries at least one character.
    if (!value || value->empty()) throw BridgeParseError::missingField(std::string(key));
    return *value;
  }

  // A required string that will be sent in a header.
  std::string requiredHeaderString(std::string_view key) const {
    std::string value = requiredString(key);
    // A value holding CR, LF or NUL is reported as missingField rather than as an error kind of
    // its own, so callers treat it like any unusable field.
    if (!fitsInHeader(value)) throw BridgeParseError::missingField(std::string(key));
    return value;
  }

  std::optional<std::string> optionalString(std::string_view key) const {
    const std::string* value = string(key);
    // An empty string reads as absent, which keeps the rule that optional message fields are never
    // empty when present.
    if (!value || value->empty()) return std::nullopt;
    return *value;
  }

  std::string defaultedString(std::string_view key, std::string_view fallback) const {
    const std::string* value = string(key);
    // Unlike optionalString, this keeps an empty string; only an absent or mistyped value gets the
    // fallback.
    return value ? *value : std::string(fallback);
  }

  double expiryNumber(std::string_view key) const {
    const BridgeValue* value = find(key);
    const double* number = value ? value->getIf<double>() : nullptr;
    // Only a double counts: a date, a boolean or a string of digits gives 0, the "no expiry"
    // value, while NaN and infinities pass through unchanged.
    return number ? *number : 0;
  }

 private:
  const BridgeValue* find(std::string_view key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : &it->second;
  }

  const std::string* string(std::string_view key) const {
    const BridgeValue* value = find(key);
    return value ? value->getIf<std::string>() : nullptr;
  }

  // This is a reference, so the reader must not outlive the dictionary it was built from; parse
  // keeps both within one call.
  const BridgeValue::Dictionary& fields_;
};

}  // namespace

BridgeMessage BridgeParser::parse(const BridgeValue& body) {
  const auto* fields = body.getIf<BridgeValue::Dictionary>();
  if (!fields) throw BridgeParseError::notADictionary();

  // The type is read without FieldReader because an empty type must not count as missing. It falls
  // through every comparison below and is reported as unknownType("").
  auto typeField = fields->find(std::string_view("type"));
  const std::string* type = typeField == fields->end() ? nullptr : typeField->second.getIf<std::string>();
  if (!type) throw BridgeParseError::missingField("type");

  const FieldReader read(*fields);
  using M = BridgeMessage;
  if (*type == "token") {
    std::string accessToken = read.requiredHeaderString("access_token");
    return M{M::Token{std::move(accessToken), read.expiryNumber("expires_at")}};
  }
  if (*type == "signedOut") return M{M::SignedOut{}};
  if (*type == "requestSignIn") return M{M::RequestSignIn{read.defaultedString("destination", "/")}};
  if (*type == "importMedia") {
    MediaImportRequest request;
    // Only connection_id is required for a media import; the other fields may be absent, empty or
    // mistyped without refusing the message.
    request.connectionId = read.requiredString("connection_id");
    request.itemKey = read.optionalString("item_key");
    request.repository = read.optionalString("repository");
    request.shelfmark = read.optionalString("shelfmark");
    request.targetLabel = read.defaultedString("target_label", "");
    return M{M::ImportMedia{std::move(request)}};
  }
  if (*type == "importZotero") return M{M::ImportZotero{read.optionalString("connection_id")}};
  if (*type == "accountChanged") return M{M::AccountChanged{}};
  if (*type == "projectChanged") {
    NativeProject project;
    project.connectionId = read.requiredHeaderString("connection_id");
    project.slug = read.defaultedString("slug", "");
    project.name = read.defaultedString("name", "");
    return M{M::ProjectChanged{std::move(project)}};
  }
  if (*type == "openCapture") return M{M::OpenCapture{}};
  if (*type == "reauthenticate") return M{M::Reauthenticate{read.defaultedString("destination", "/settings")}};
  if (*type == "openDestination") {
    std::string kind = read.requiredString("kind");
    return M{M::OpenDestination{std::move(kind), read.optionalString("identifier")}};
  }
  // The comparisons above are exact and case-sensitive, so "Token" or " signedOut" end up here.
  throw BridgeParseError::unknownType(*type);
}

}  // namespace orvale::shellcore
