// The carrier of large page calls: a POST to the call scheme, with the arguments as the body.
// The caller is what the engine says about the request: its Origin header, which the engine
// sets from the requesting document (page script can neither set nor change it; "null" for
// sandboxed and data: documents), and the web view the request came from. Also where the relay
// fetches answers of bytes (see BytesPickup).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "calls/call_body.hpp"
#include "calls/call_router.hpp"
#include "page_api/event_hub.hpp"
#include "page_api/replies.hpp"
#include "page_api/view_record.hpp"
#include "shell/app_handle.hpp"

namespace shell::detail {

class CallScheme {
 public:
  CallScheme(std::string name, const CallRouter& router, EventHub& events,
             std::shared_ptr<BytesPickup> pickup)
      : name_(std::move(name)), router_(router), events_(events), pickup_(std::move(pickup)) {}

  const std::string& name() const { return name_; }

  // Registers the scheme on `context`, its requests going to `on_request` with `data`: secure,
  // so that https pages may fetch it, and CORS-enabled, so that the answer reaches the calling
  // document. Not display-isolated, which would keep every page of another scheme from
  // fetching it.
  void register_on(WebKitWebContext* context, WebKitURISchemeRequestCallback on_request,
                   gpointer data) const;

  // A request of the scheme from `record`'s web view (null when the page API is not in that
  // view); `app` is null until the application is attached.
  void handle(WebKitURISchemeRequest* request, const ViewRecord* record,
              const AppHandle* app) const;

 private:
  std::string name_;
  const CallRouter& router_;
  EventHub& events_;
  std::shared_ptr<BytesPickup> pickup_;
  // The storage of each view's last large call, for its next (see call_body.hpp).
  std::shared_ptr<SpareBodies> spares_ = std::make_shared<SpareBodies>();
};

}  // namespace shell::detail
