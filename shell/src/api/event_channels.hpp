// Internal: the event channels of the page API. Each document that listens has a channel in
// its web view: the listeners it registered, and for documents below the top level, the reply
// held back until there are events to hand over (the relay waits with a call of its own). The
// top-level document gets its events as arguments of a call into the relay's world, so no
// payload is ever part of a script's source text.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::detail {

class EventChannels {
 public:
  // `world` is the relay's script world; `deliver_body` the body of the function called there.
  EventChannels(const char* world, const char* deliver_body);
  ~EventChannels();
  EventChannels(const EventChannels&) = delete;
  EventChannels& operator=(const EventChannels&) = delete;

  void add_view(std::uint64_t view_id, WebKitWebView* view);
  void remove_view(std::uint64_t view_id);
  // A new top-level document: every channel of the old page is gone with it.
  void clear_view(std::uint64_t view_id);

  // `top`: the document is the view's top-level one. A top-level listener also retires the
  // channels of earlier top-level documents of the view.
  void listen(std::uint64_t view_id, bool top, std::string_view token, std::string_view event,
              std::uint64_t handler);
  void unlisten(std::uint64_t view_id, std::string_view token, std::string_view event,
                std::uint64_t handler);
  // A document below the top level asks for its events: the reply is answered with the queued
  // events at once, or kept until there are some. A document without a channel (or the top
  // one) is answered null: it has nothing to wait for.
  void wait(std::uint64_t view_id, bool top, std::string_view token,
            WebKitScriptMessageReply* reply, JSCContext* context);

  // To every listener of `event`, in every web view, or in the web views `*only` names.
  void deliver(const std::vector<std::uint64_t>* only, std::string_view event,
               std::string_view json_payload);

 private:
  struct Channel;
  struct View;
  void deliver_to_top(WebKitWebView* view, const std::string& token, const std::string& event,
                      const std::string& payload) const;

  const char* world_;
  const char* deliver_body_;
  std::map<std::uint64_t, std::unique_ptr<View>> views_;
};

}  // namespace shell::detail
