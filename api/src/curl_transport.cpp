#include "orvale/api/curl_transport.hpp"

#include "curl_support.hpp"

namespace orvale::api {

namespace {

size_t appendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

HTTPReply CurlHTTPTransport::send(const HTTPRequest& request) {
  detail::CurlEasy easy = detail::newEasyHandle();
  detail::ResponseHead head;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  detail::CurlHeaderList headers = detail::configureRequest(easy.get(), request, head, errorBuffer);
  detail::IdleWatch idle(request.timeout);
  detail::watchIdle(easy.get(), idle);

  HTTPReply reply;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);
  detail::setRequestBody(easy.get(), request);

  CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) throw detail::networkErrorFor(code, errorBuffer, &idle);

  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) throw OrvaleAPIError::transport("non-HTTP response");
  reply.response = std::move(head.response);
  reply.response.status = static_cast<int>(status);
  return reply;
}

}  // namespace orvale::api
