#pragma once

// Requests for paths the service hands out itself (an avatar's address, a file's source), which
// may carry a query of their own.

#include <string_view>

#include "orvale/api/client_core.hpp"

namespace orvale::api::detail {

// A request for `pathAndQuery` on the API origin, built by the client's recipe. A fragment (from
// the first "#") is dropped, and the rest split at its first "?": the path keeps the escapes the
// service wrote (a "%" that begins none goes out as "%25") and gains a leading "/" when it has
// none, so an absolute URL or "@host" stays a path on the API origin; the query's items are
// decoded and encoded again, a "+" written by the service staying "+" so the service reads what it
// wrote. Throws InvalidRequestError before the
// token is asked when no path is left or a segment is "." or ".." (also percent-encoded).
HTTPRequest servicePathRequest(const OrvaleClientCore& client, std::string_view method, std::string_view pathAndQuery);

}  // namespace orvale::api::detail
