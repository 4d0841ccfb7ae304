// The public value types a caller fills in, each with only the fields it cares about. Built with
// -Wall -Wextra -Werror: a field without a default would stop the build with "missing
// initializer". These are examples of how a caller writes them; value_defaults_check.py holds
// every public value type to the same rule.

#include <orvale/api/annotations.hpp>
#include <orvale/api/captures.hpp>
#include <orvale/api/http.hpp>
#include <orvale/api/library_collections.hpp>
#include <orvale/api/reference_import.hpp>

namespace api = orvale::api;

api::LibraryCollection collection() { return {.key = "A", .name = "beta"}; }
api::LibraryCollection nested() { return {.key = "B", .parentKey = "A"}; }
api::AnnotationDraftIn draft() { return {.text = "quoted", .colour = "yellow"}; }
api::CaptureFileIn file() { return {.sha256 = "00", .filename = "f1r.jpg"}; }
api::CaptureTarget target() { return {.kind = "manuscript", .itemKey = "K"}; }
api::CaptureBatchBody batch() { return {.shelfmark = "MS 1", .files = {file()}}; }
api::CaptureVerdict verdict() { return {.status = "duplicate"}; }
api::HTTPRequest request() { return {.url = "https://example.org/api/me", .body = "{}"}; }
api::ImportSaveOptions save() { return {.identifier = "10.1000/1", .resolvePdf = true}; }
