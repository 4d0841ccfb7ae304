#pragma once

#include "orvale/api/client_core.hpp"
#include "orvale/api/event_stream.hpp"

namespace orvale::api {

// The one object through which programs talk to the service. Each API area adds its
// endpoint methods as a base class, so callers write client.whoAmI(), client.registerBatch(...).
class OrvaleClient : public OrvaleClientCore, public EventStreamEndpoints {
 public:
  using OrvaleClientCore::OrvaleClientCore;
};

}  // namespace orvale::api
