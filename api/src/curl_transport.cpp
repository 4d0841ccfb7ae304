/*
 * Sends one HTTP request through libcurl and returns the whole reply with its body in memory. The
 * shared support code configures a fresh handle, appendToString collects the body and
 * performWatched runs the transfer under the idle watch. Only after that is the collected head
 * joined with the checked status.
 */
#include "orvale/api/curl_transport.hpp"

#include "curl_support.hpp"

namespace orvale::api {

HTTPReply CurlHTTPTransport::send(const HTTPRequest& request, std::stop_token stop) {
  detail::CurlEasy easy = detail::newEasyHandle();
  detail::ResponseHead head;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  detail::CurlHeaderList headers = detail::configureRequest(easy.get(), request, head, errorBuffer);

  HTTPReply reply;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &detail::appendToString);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);
  detail::setRequestBody(easy.get(), request);

  CURLcode code = detail::performWatched(easy.get(), request.timeout, std::move(stop));
  if (code != CURLE_OK) throw detail::networkErrorFor(code, errorBuffer, request);

  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  // A failed transfer has already thrown, so headers gathered from a broken exchange never reach
  // the caller.
  reply.response = std::move(head.response);
  reply.response.status = detail::requireHTTPStatus(status);
  return reply;
}

}  // namespace orvale::api
