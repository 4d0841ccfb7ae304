#pragma once

#include "orvale/api/captures.hpp"
#include "orvale/api/catalogue.hpp"
#include "orvale/api/catalogue_folios.hpp"
#include "orvale/api/client_core.hpp"
#include "orvale/api/event_stream.hpp"
#include "orvale/api/identity.hpp"
#include "orvale/api/recordings.hpp"
#include "orvale/api/search.hpp"
#include "orvale/api/transcription.hpp"
#include "orvale/api/uploads.hpp"

namespace orvale::api {

// The one object through which programs talk to the service. Each API area adds its
// endpoint methods as a base class, so callers write client.whoAmI(), client.registerBatch(...).
class OrvaleClient : public OrvaleClientCore,
                     public IdentityEndpoints,
                     public SearchEndpoints,
                     public EventStreamEndpoints,
                     public CaptureEndpoints,
                     public UploadEndpoints,
                     public CatalogueEndpoints,
                     public CatalogueFolioEndpoints,
                     public TranscriptionEndpoints,
                     public RecordingEndpoints {
 public:
  using OrvaleClientCore::OrvaleClientCore;
  // A client over the libcurl transports and uploader.
  OrvaleClient(std::string baseURL, OrvaleClientSurface surface, TokenProvider tokenProvider);
};

}  // namespace orvale::api
