#pragma once

#include "orvale/api/catalogue.hpp"
#include "orvale/api/client_core.hpp"

namespace orvale::api {

// The one object through which programs talk to the service. Each API area adds its
// endpoint methods as a base class, so callers write client.whoAmI(), client.registerBatch(...).
class OrvaleClient : public OrvaleClientCore, public CatalogueEndpoints {
 public:
  using OrvaleClientCore::OrvaleClientCore;
};

}  // namespace orvale::api
