/*
 * Checks BridgeParser against tables of bodies and expected outcomes, where an outcome is either
 * the parsed message or the error the parser throws. parseOutcome turns a throw into a value, so
 * expectTable can compare each case with a single equality and label any failure by the case's
 * name. The tables cover bodies that are not dictionaries and the type field itself. They also
 * cover each message kind and how absent, empty, mistyped or header-unfit fields are handled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "orvale/shellcore/bridge_parser.hpp"

namespace orvale::shellcore {
namespace {

using D = BridgeValue::Dictionary;
using A = BridgeValue::Array;
using M = BridgeMessage;
using Outcome = std::variant<BridgeMessage, BridgeParseError>;

// Only BridgeParseError is caught; any other exception escapes and fails the test outright.
Outcome parseOutcome(const BridgeValue& body) {
  try {
    return BridgeParser::parse(body);
  } catch (const BridgeParseError& error) {
    return error;
  }
}

// Shorthand for the expected missingField error; equality compares kind and detail, not the
// description.
BridgeParseError missing(std::string key) { return BridgeParseError::missingField(std::move(key)); }

// One table row: name labels a failure through SCOPED_TRACE, body is what the page posted, and
// expected is either a message or an error.
struct Case {
  const char* name;
  BridgeValue body;
  Outcome expected;
};

// Equality works across the variant's alternatives, so a message never equals an error. On
// failure, the streamed text shows the error's description, or says that a message was parsed when
// an error or a different message was expected.
void expectTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome actual = parseOutcome(c.body);
    EXPECT_TRUE(actual == c.expected) << (std::holds_alternative<BridgeParseError>(actual)
                                              ? std::get<BridgeParseError>(actual).what()
                                              : "parsed a message");
  }
}

// Every kind of value other than a dictionary is refused before "type" is looked at, including an
// array that wraps a valid dictionary.
TEST(BridgeParser, RefusesBodiesThatAreNotDictionaries) {
  expectTable({
      {"string", BridgeValue("token"), BridgeParseError::notADictionary()},
      {"array", BridgeValue(A{D{{"type", "signedOut"}}}), BridgeParseError::notADictionary()},
      {"null", BridgeValue(), BridgeParseError::notADictionary()},
      {"number", BridgeValue(1), BridgeParseError::notADictionary()},
      {"boolean", BridgeValue(true), BridgeParseError::notADictionary()},
      {"date", BridgeValue(BridgeDate{1.7e12}), BridgeParseError::notADictionary()},
  });
}

// A missing or non-string type is missingField("type"), but an empty string is a type that names
// nothing, so it gives unknownType.
TEST(BridgeParser, ReadsTheTypeExactly) {
  expectTable({
      {"no type", D{{"access_token", "abc"}}, missing("type")},
      {"number type", D{{"type", 1}}, missing("type")},
      {"boolean type", D{{"type", true}}, missing("type")},
      {"null type", D{{"type", nullptr}}, missing("type")},
      {"empty type names nothing", D{{"type", ""}}, BridgeParseError::unknownType("")},
      {"case-sensitive", D{{"type", "Token"}, {"access_token", "abc"}}, BridgeParseError::unknownType("Token")},
      {"padded", D{{"type", " signedOut"}}, BridgeParseError::unknownType(" signedOut")},
      {"unknown", D{{"type", "launchRockets"}}, BridgeParseError::unknownType("launchRockets")},
  });
}

// The integer 1700000000000 goes through BridgeValue's integral constructor and is stored as
// 1700000000000.0, so it equals a Token built with a double. A string of digits, a boolean and a
// date each fall back to 0, since none of them holds a double.
TEST(BridgeParser, Token) {
  expectTable({
      {"integer expiry becomes a double", D{{"type", "token"}, {"access_token", "abc"}, {"expires_at", 1700000000000}},
       M{M::Token{"abc", 1700000000000.0}}},
      {"fractional expiry", D{{"type", "token"}, {"access_token", "abc"}, {"expires_at", 12.5}},
       M{M::Token{"abc", 12.5}}},
      {"no expiry", D{{"type", "token"}, {"access_token", "abc"}}, M{M::Token{"abc", 0}}},
      {"expiry of digits as a string", D{{"type", "token"}, {"access_token", "abc"}, {"expires_at", "1700000000000"}},
       M{M::Token{"abc", 0}}},
      {"boolean is not a number", D{{"type", "token"}, {"access_token", "abc"}, {"expires_at", true}},
       M{M::Token{"abc", 0}}},
      {"date is not a number", D{{"type", "token"}, {"access_token", "abc"}, {"expires_at", BridgeDate{1.7e12}}},
       M{M::Token{"abc", 0}}},
      {"other keys ignored, dates included",
       D{{"type", "token"}, {"access_token", "abc"}, {"issued", BridgeDate{5}}, {"extra", A{1, "x"}}},
       M{M::Token{"abc", 0}}},
      {"token passes untrimmed", D{{"type", "token"}, {"access_token", " a b "}}, M{M::Token{" a b ", 0}}},
      {"empty token", D{{"type", "token"}, {"access_token", ""}, {"expires_at", 5}}, missing("access_token")},
      {"numeric token", D{{"type", "token"}, {"access_token", 12345}}, missing("access_token")},
      {"no token", D{{"type", "token"}, {"expires_at", 5}}, missing("access_token")},
      {"token with LF", D{{"type", "token"}, {"access_token", "abc\nX-Evil: 1"}}, missing("access_token")},
      {"token with CR", D{{"type", "token"}, {"access_token", "abc\rdef"}}, missing("access_token")},
      {"token with NUL", D{{"type", "token"}, {"access_token", std::string("abc\0def", 7)}}, missing("access_token")},
  });
}

// This case is kept out of the tables because NaN never equals itself, so an equality check would
// fail even on the right result; std::isnan checks it instead.
TEST(BridgeParser, TokenExpiryKeepsNonFiniteNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  M message = BridgeParser::parse(D{{"type", "token"}, {"access_token", "abc"}, {"expires_at", nan}});
  EXPECT_TRUE(std::isnan(std::get<M::Token>(message.value).expiresAtEpochMs));
}

// Extra keys are ignored by the types without payload, even keys that other types read, such as
// access_token or connection_id.
TEST(BridgeParser, MessagesWithoutPayload) {
  expectTable({
      {"signedOut", D{{"type", "signedOut"}, {"access_token", "abc"}}, M{M::SignedOut{}}},
      {"accountChanged", D{{"type", "accountChanged"}}, M{M::AccountChanged{}}},
      {"openCapture", D{{"type", "openCapture"}, {"connection_id", 4}}, M{M::OpenCapture{}}},
  });
}

// An empty destination string is kept, and so are surrounding spaces. Only an absent, null or
// numeric destination gets the default: "/" for requestSignIn and "/settings" for reauthenticate.
TEST(BridgeParser, SignInDestinations) {
  expectTable({
      {"destination", D{{"type", "requestSignIn"}, {"destination", "/library"}}, M{M::RequestSignIn{"/library"}}},
      {"empty destination kept", D{{"type", "requestSignIn"}, {"destination", ""}}, M{M::RequestSignIn{""}}},
      {"no destination", D{{"type", "requestSignIn"}}, M{M::RequestSignIn{"/"}}},
      {"numeric destination", D{{"type", "requestSignIn"}, {"destination", 7}}, M{M::RequestSignIn{"/"}}},
      {"reauthenticate default", D{{"type", "reauthenticate"}}, M{M::Reauthenticate{"/settings"}}},
      {"reauthenticate null", D{{"type", "reauthenticate"}, {"destination", nullptr}},
       M{M::Reauthenticate{"/settings"}}},
      {"reauthenticate destination", D{{"type", "reauthenticate"}, {"destination", " /x "}},
       M{M::Reauthenticate{" /x "}}},
  });
}

// The expected request lists its fields in member order: connection id, item key, label,
// repository, shelfmark. In the mistyped row, the empty item key reads as absent, the numeric
// label becomes "", and the false shelfmark reads as absent.
TEST(BridgeParser, ImportMedia) {
  expectTable({
      {"every field",
       D{{"type", "importMedia"},
         {"connection_id", "c1"},
         {"item_key", "K1"},
         {"target_label", "MS 12"},
         {"repository", "Bodleian"},
         {"shelfmark", "Auct. F.4.32"}},
       M{M::ImportMedia{{"c1", "K1", "MS 12", "Bodleian", "Auct. F.4.32"}}}},
      {"empty and mistyped optionals",
       D{{"type", "importMedia"}, {"connection_id", "c1"}, {"item_key", ""}, {"target_label", 3}, {"shelfmark", false}},
       M{M::ImportMedia{{"c1", std::nullopt, "", std::nullopt, std::nullopt}}}},
      {"empty target label kept", D{{"type", "importMedia"}, {"connection_id", "c1"}, {"target_label", ""}},
       M{M::ImportMedia{{"c1", std::nullopt, "", std::nullopt, std::nullopt}}}},
      {"no connection", D{{"type", "importMedia"}, {"item_key", "K1"}}, missing("connection_id")},
      {"empty connection", D{{"type", "importMedia"}, {"connection_id", ""}}, missing("connection_id")},
  });
}

// connection_id is optional for this type, so an empty, numeric or absent one gives an
// ImportZotero without an id rather than an error.
TEST(BridgeParser, ImportZotero) {
  expectTable({
      {"connection", D{{"type", "importZotero"}, {"connection_id", "z1"}}, M{M::ImportZotero{"z1"}}},
      {"empty connection", D{{"type", "importZotero"}, {"connection_id", ""}}, M{M::ImportZotero{}}},
      {"numeric connection", D{{"type", "importZotero"}, {"connection_id", 9}}, M{M::ImportZotero{}}},
      {"no connection", D{{"type", "importZotero"}}, M{M::ImportZotero{}}},
  });
}

// The connection id goes into a header, so one holding CR LF gives missingField. Slug and name
// default to empty when they are absent or mistyped.
TEST(BridgeParser, ProjectChanged) {
  expectTable({
      {"only connection", D{{"type", "projectChanged"}, {"connection_id", "p1"}}, M{M::ProjectChanged{{"p1", "", ""}}}},
      {"every field",
       D{{"type", "projectChanged"}, {"connection_id", "p1"}, {"slug", "vat-lat"}, {"name", "Vat. lat."}},
       M{M::ProjectChanged{{"p1", "vat-lat", "Vat. lat."}}}},
      {"mistyped name", D{{"type", "projectChanged"}, {"connection_id", "p1"}, {"name", A{}}},
       M{M::ProjectChanged{{"p1", "", ""}}}},
      {"no connection", D{{"type", "projectChanged"}, {"slug", "s"}}, missing("connection_id")},
      {"connection with a line break", D{{"type", "projectChanged"}, {"connection_id", "p1\r\nX: y"}},
       missing("connection_id")},
  });
}

// kind is required even when an identifier is given, and an empty identifier becomes nullopt.
TEST(BridgeParser, OpenDestination) {
  expectTable({
      {"kind and identifier", D{{"type", "openDestination"}, {"kind", "manuscript"}, {"identifier", "m1"}},
       M{M::OpenDestination{"manuscript", "m1"}}},
      {"empty identifier", D{{"type", "openDestination"}, {"kind", "library"}, {"identifier", ""}},
       M{M::OpenDestination{"library", std::nullopt}}},
      {"identifier without kind", D{{"type", "openDestination"}, {"identifier", "m1"}}, missing("kind")},
      {"empty kind", D{{"type", "openDestination"}, {"kind", ""}}, missing("kind")},
  });
}

}  // namespace
}  // namespace orvale::shellcore
