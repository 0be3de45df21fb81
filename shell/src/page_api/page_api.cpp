// The page API as an engine module: the two document-start scripts, the transport of page calls
// and the event channels.
//
// Transport. Each frame runs two scripts of ours: the page API (page_api.js) in the page's own
// script world, and a relay (page_api_relay.js) in a private script world. The relay alone can
// reach the script message handler below, because the handler is registered for that world
// only; the page's world has no way to post to it. Every call the relay posts carries the
// frame's origin as the relay reads it, in its own world, from the frame's document.
//
// Why that origin cannot be forged by page script:
//   - Scripts get into the private world only through this module; no page script runs there,
//     and objects of the page's world (its globals, prototypes, overridden getters) are not the
//     objects the relay uses, so `self.origin` there is the engine's own record of the
//     document's origin, "null" for sandboxed and data: documents.
//   - The relay in a frame only ever sends its own frame's origin. A frame of another origin
//     cannot dispatch events into this frame's document (the engine's same-origin checks), and
//     when it reaches the page API object of a frame it may script, the call runs in that
//     frame's own relay, with that frame's rights, which it already has.
//   - What the page sends (command name, arguments) is data; nothing in it, the URL included,
//     is ever read as an origin, and the web view's current URI is never consulted.
//   - The origin travels with each call, read when the call is made, so a call made just
//     before a navigation carries the old document's origin, never the new one's.
// The window label comes from the web view the message arrived for, never from the page.
//
// Large calls. From 64 Ki characters of payload on, the relay sends the call instead as the
// body of a POST fetch to the call scheme (`vimel-ipc://localhost/<command>`, handle_bulk()).
// The caller is then what the engine says about the request: its Origin header, which the
// engine sets from the requesting document (page script can neither set nor change it; "null"
// for sandboxed and data: documents; fixed when the request is made, so a navigation after it
// changes nothing), and the web view the request came from. The same router decides it.
// A call whose arguments are one string under one key ({data: <1.4 MB of base64>}, as an
// installer piece is) goes as that string itself, with the key in the address: the page then
// writes no JSON text of it, and the native side makes the same JSON text as it reads the body.
//
// Why two carriers: a trivial call is quickest through the message handler, but the handler's
// message is turned into UTF-8 in this process character by character, and the relay's
// one-string message costs another copy, while a fetch body arrives as bytes and is read in one
// go; so large calls (an installer piece, say) are much cheaper as a fetch. bench/README.md has
// the figures. The fetch is made in the relay's world, where it is the engine's own function and
// the page's content security policy does not apply, so a panel that limits its connections
// keeps working. Both worlds exchange plain strings only, so nothing goes through the
// structured-clone serializer on the way.
#include "shell/page_api.hpp"

#include <glib.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "builtins/registry.hpp"
#include "calls/bulk_request.hpp"
#include "calls/call_router.hpp"
#include "calls/relay_message.hpp"
#include "calls/resource_table.hpp"
#include "calls/worker_pool.hpp"
#include "core/extension.hpp"
#include "page_api/event_channels.hpp"
#include "page_api/replies.hpp"
#include "page_api_relay_js.hpp"
#include "page_api_script_js.hpp"
#include "shell/app.hpp"
#include "shell/base64.hpp"

namespace shell {

namespace {

constexpr const char* kWorld = "shell-page-api";
constexpr const char* kHandler = "page_api";
constexpr const char* kDeliverBody = "__shell_deliver__(token, event, payload);";

// The call scheme of large calls, and from how many characters of payload on the relay uses it.
constexpr const char* kBulkScheme = "vimel-ipc";
constexpr const char* kBulkLength = "65536";

// The largest call: 80 Mi characters of arguments. The largest calls a panel makes are its
// installer pieces, about 1.4 Mi characters each, and the benchmarks stream pieces of up to
// 64 Mi characters; a call of more is refused by the relay before it is sent, and here before
// its payload is read. On the call scheme the body is UTF-8, at most 3 bytes per character.
constexpr std::size_t kMaxCallLength = std::size_t{80} << 20;
constexpr std::size_t kMaxCallBytes = 3 * kMaxCallLength;
// Calls of up to this many characters the relay sends as one string, converted whole: as cheap
// as taking their head apart first (page_api_relay.js).
constexpr std::size_t kWholeMessage = 16384;

// What one event a page emits may carry: every listening document gets a copy (bounded by
// kMaxChannelsPerView per web view), so one emit costs at most that many megabytes.
constexpr std::size_t kMaxEventPayload = std::size_t{1} << 20;

// The shell's own event names; pages may listen to them, never emit them.
constexpr std::string_view kShellEventPrefixes[] = {"window://", "drag://"};

// A JavaScript identifier of ASCII letters, digits, `_` and `$`, not starting with a digit.
bool valid_identifier(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
              (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Replaces every `@KEY@` of a script template. Only the shell's own values go in (a checked
// identifier and a random hex token); page data never does.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out(text);
  for (const auto& [key, value] : values) {
    std::string marker = "@" + std::string(key) + "@";
    for (std::size_t at = out.find(marker); at != std::string::npos;
         at = out.find(marker, at + value.size())) {
      out.replace(at, marker.size(), value);
    }
  }
  return out;
}

std::string random_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token = "shell-";
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int j = 0; j < 8; ++j) token.push_back(kHex[(word >> (j * 4)) & 0xf]);
  }
  return token;
}

// The raw byte body of a call, sent as base64 by the relay; nothing when it is not base64.
std::optional<Payload> bytes_payload(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return std::nullopt;
  return Payload::bytes(std::string(bytes->view()));
}

// The whole body of a request (empty when it has none). The engine's body stream cannot tell
// its size and is slow to read in small steps, so each read asks for all the room left in
// storage that grows by doubling. The body is read after `head`, which it then follows in the
// same storage.
// Nothing when the body runs past `limit` bytes: reading stops there.
std::optional<std::string> request_body(WebKitURISchemeRequest* request, std::size_t limit,
                                        std::string head = {}) {
  std::string body = std::move(head);
  std::size_t size = body.size();
  std::size_t end = size + limit;
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  constexpr std::size_t kFirstRead = std::size_t{1} << 20;
  while (true) {
    if (body.size() - size < kFirstRead / 16) {
      // One byte past the limit is room enough to tell that the body is too long.
      body.resize(std::min(std::max(2 * body.size(), kFirstRead), end + 1));
      if (body.size() == size) return std::nullopt;
    }
    gssize got =
        g_input_stream_read(stream, body.data() + size, body.size() - size, nullptr, nullptr);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
    if (size > end) return std::nullopt;
  }
  body.resize(size);
  return body;
}

// The body's length as the request's headers state it, when they do.
std::optional<std::uint64_t> stated_length(SoupMessageHeaders* headers) {
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, "Content-Length");
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  std::uint64_t length = g_ascii_strtoull(value, &end, 10);
  if (*end != '\0') return std::nullopt;
  return length;
}

// The length of a string value in UTF-16 units, as script sees it, read without converting the
// string; infinite for anything that has none.
double string_length(JSCValue* value) {
  g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
  if (!length || !jsc_value_is_number(length)) return HUGE_VAL;
  return jsc_value_to_double(length);
}

std::string_view bytes_view(GBytes* bytes) {
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  return data ? std::string_view(data, size) : std::string_view();
}

std::string call_too_large() {
  return "call too large (at most " + std::to_string(kMaxCallLength) + " characters of arguments)";
}

std::string body_too_large() {
  return "call too large (at most " + std::to_string(kMaxCallBytes) + " bytes of arguments)";
}

class PageApi;

// What the page API keeps for one web view.
struct ViewRecord {
  PageApi* api = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebView handle;
  gulong message_signal = 0;
  gulong load_signal = 0;
  // Counts the view's top-level documents; replies carry the count of their call.
  std::shared_ptr<std::uint64_t> documents = std::make_shared<std::uint64_t>(0);
};

class PageApi final : public detail::Extension, public detail::EventBus {
 public:
  PageApi(detail::CallRouter router, std::string page_script, std::string relay_script)
      : router_(std::move(router)),
        page_script_(std::move(page_script)),
        relay_script_(std::move(relay_script)),
        channels_(kWorld, kDeliverBody) {}

  ~PageApi() override {
    for (auto& [view, record] : views_) detach(*record);
    g_clear_pointer(&page_user_script_, webkit_user_script_unref);
    g_clear_pointer(&relay_user_script_, webkit_user_script_unref);
  }

  void on_attach(const AppHandle& app) override { app_.emplace(app); }

  // The call scheme: secure, so that https pages may fetch it, and CORS-enabled, so that the
  // answer reaches the calling document. Not display-isolated, which would keep every page of
  // another scheme from fetching it.
  void on_web_context(WebKitWebContext* context) override {
    webkit_web_context_register_uri_scheme(context, kBulkScheme, &PageApi::on_bulk_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kBulkScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBulkScheme);
  }

  void on_web_view(WebKitWebView* view, WebKitUserContentManager* content,
                   const WebView& handle) override {
    if (!page_user_script_) {
      page_user_script_ =
          webkit_user_script_new(page_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      relay_user_script_ = webkit_user_script_new_for_world(
          relay_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
    }
    auto record = std::make_unique<ViewRecord>();
    record->api = this;
    record->view = view;
    record->content = content;
    record->handle = handle;
    // The relay goes first so that, in the common case, the page API finds it at once.
    webkit_user_content_manager_add_script(content, relay_user_script_);
    webkit_user_content_manager_add_script(content, page_user_script_);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                                kWorld)) {
      // A content manager shared with another web view: calls could not be told apart by
      // window, so this view gets no page API at all rather than another view's rights.
      g_warning("page API: content manager already in use by another web view");
      return;
    }
    std::string signal = std::string("script-message-with-reply-received::") + kHandler;
    record->message_signal =
        g_signal_connect(content, signal.c_str(), G_CALLBACK(&PageApi::on_message), record.get());
    record->load_signal =
        g_signal_connect(view, "load-changed", G_CALLBACK(&PageApi::on_load_changed), record.get());
    channels_.add_view(handle.id(), view);
    views_.emplace(view, std::move(record));
  }

  void on_web_view_destroyed(WebKitWebView* view) override {
    auto it = views_.find(view);
    if (it == views_.end()) return;
    detach(*it->second);
    views_.erase(it);
  }

  bool serves_scheme(std::string_view scheme) const override { return scheme == kBulkScheme; }

  bool admits_origin(const WebView& handle, std::string_view origin) const override {
    return router_.admits_origin(origin, handle.window_label(), handle.label());
  }

  // Native events: the application's and the shell's own names included.
  bool emit(std::string_view event, std::string_view json_payload) override {
    channels_.deliver(nullptr, event, json_payload);
    return true;
  }

  bool emit_to_webview(std::uint64_t webview_id, std::string_view event,
                       std::string_view json_payload) override {
    const std::vector<std::uint64_t> views{webview_id};
    channels_.deliver(&views, event, json_payload);
    return true;
  }

  // ---- EventBus ----

  Result<void> listen(const detail::Caller& caller, std::string_view event,
                      std::uint64_t handler) override {
    return channels_.listen(caller.webview.id(), caller.top_frame, caller.frame_token, event,
                            handler);
  }

  void unlisten(const detail::Caller& caller, std::string_view event,
                std::uint64_t handler) override {
    channels_.unlisten(caller.webview.id(), caller.frame_token, event, handler);
  }

  Result<void> broadcast(std::string_view event, std::string_view json_payload) override {
    if (auto allowed = page_may_emit(event, json_payload); !allowed) return allowed;
    channels_.deliver(nullptr, event, json_payload);
    return {};
  }

  Result<void> send_to(std::string_view target, std::string_view event,
                       std::string_view json_payload) override {
    if (auto allowed = page_may_emit(event, json_payload); !allowed) return allowed;
    // The web views of the window labelled `target`, from the application's one table of
    // windows; none when no such window is open.
    std::vector<std::uint64_t> views;
    if (auto window = app_->window(target))
      for (const WebView& view : window->webviews()) views.push_back(view.id());
    channels_.deliver(&views, event, json_payload);
    return {};
  }

  void set_reserved_event_prefix(std::string prefix) { reserved_prefix_ = std::move(prefix); }

 private:
  // Pages emit events of their own: not the shell's nor the application's reserved names
  // (those come from native code only, so a listener can trust them), and no payload larger
  // than every listener's copy of it should cost.
  Result<void> page_may_emit(std::string_view event, std::string_view json_payload) const {
    auto reserved = [&](std::string_view prefix) {
      return !prefix.empty() && event.substr(0, prefix.size()) == prefix;
    };
    for (std::string_view prefix : kShellEventPrefixes) {
      if (reserved(prefix))
        return fail("events beginning with `" + std::string(prefix) +
                    "` are the shell's own and cannot be emitted by pages");
    }
    if (reserved(reserved_prefix_)) {
      return fail("events beginning with `" + reserved_prefix_ +
                  "` are the application's own and cannot be emitted by pages");
    }
    if (json_payload.size() > kMaxEventPayload) {
      return fail("event payload too large (at most " + std::to_string(kMaxEventPayload) +
                  " bytes of JSON)");
    }
    return {};
  }

  void detach(ViewRecord& record) {
    if (record.message_signal) {
      g_signal_handler_disconnect(record.content, record.message_signal);
      webkit_user_content_manager_unregister_script_message_handler_in_world(record.content,
                                                                             kHandler, kWorld);
      record.message_signal = 0;
    }
    if (record.load_signal) {
      g_signal_handler_disconnect(record.view, record.load_signal);
      record.load_signal = 0;
    }
    channels_.remove_view(record.handle.id());
    router_.resources().release_view(record.handle.id());
    // Late answers for this view's documents are dropped from now on.
    record.documents.reset();
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
    (void)view;
    if (load_event != WEBKIT_LOAD_COMMITTED) return;
    auto* record = static_cast<ViewRecord*>(data);
    // Another top-level document: answers still owed to the old one are dropped. The event
    // channels are not touched: a new document has a channel of its own, the old one's goes
    // when its relay says it was unloaded, and a document kept in the back/forward cache keeps
    // its channel for when it is shown again.
    ++*record->documents;
    // Resources, unlike channels, go with the old page at once: images and menus that a page
    // made (its frames' included) are released when it navigates away or reloads.
    record->api->router_.resources().release_view(record->handle.id());
  }

  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
    (void)content;
    auto* record = static_cast<ViewRecord*>(data);
    record->api->handle(*record, message, reply);
    return TRUE;
  }

  // A message of the relay: a head alone (a notice, a wait or a check), a call's head, a line
  // break and its payload, or a larger call as [head, payload]. Only the head is read before
  // the decision; the payload, only for a permitted call within the size limit.
  void handle(ViewRecord& record, JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCContext* context = jsc_value_get_context(message);
    auto channel = std::make_unique<detail::ScriptReplyChannel>(
        reply, context, detail::DocumentTicket(record.documents), pickup_, record.handle.id());
    if (!app_) return channel->reject("malformed page call");
    // A small message is one string, converted whole: that costs no more than taking its head
    // apart. A larger call comes as [head, payload]: the head alone is converted before the
    // decision, and the payload's length is known without converting it.
    const bool whole = jsc_value_is_string(message);
    g_autoptr(JSCValue) payload_value = nullptr;
    g_autoptr(GBytes) head_bytes = nullptr;
    if (whole) {
      head_bytes = jsc_value_to_string_as_bytes(message);
    } else if (jsc_value_is_array(message)) {
      g_autoptr(JSCValue) head_value = jsc_value_object_get_property_at_index(message, 0);
      payload_value = jsc_value_object_get_property_at_index(message, 1);
      if (!jsc_value_is_string(head_value) || !jsc_value_is_string(payload_value) ||
          string_length(head_value) > static_cast<double>(detail::kMaxHeadLength)) {
        return channel->reject("malformed page call");
      }
      head_bytes = jsc_value_to_string_as_bytes(head_value);
    } else {
      return channel->reject("malformed page call");
    }
    std::string_view text = bytes_view(head_bytes);
    // The relay sends nothing larger than this as one string.
    if (whole && text.size() > 3 * kWholeMessage) return channel->reject("malformed page call");
    const std::size_t head_end = whole ? detail::relay_head_end(text) : text.size();
    if (head_end == std::string_view::npos) return channel->reject("malformed page call");
    auto read = detail::read_relay_message(text.substr(0, head_end));
    if (!read) return channel->reject(read.error());
    detail::RelayMessage& relayed = *read;
    if (!whole && relayed.kind != detail::RelayKind::kCall)
      return channel->reject("malformed page call");

    std::uint64_t view_id = record.handle.id();
    switch (relayed.kind) {
      case detail::RelayKind::kWait:
        // Answered by the event channels, now or when there are events.
        channels_.wait(view_id, relayed.top, relayed.token, reply, context);
        return;
      case detail::RelayKind::kGone:
        // The document was unloaded for good: what was kept for it goes.
        channels_.drop_document(view_id, relayed.token);
        router_.resources().release_document(view_id, relayed.token);
        return channel->resolve("null");
      case detail::RelayKind::kHidden:
      case detail::RelayKind::kShown:
        channels_.set_hidden(view_id, relayed.token, relayed.kind == detail::RelayKind::kHidden);
        return channel->resolve("null");
      case detail::RelayKind::kCheck:
      case detail::RelayKind::kCall:
        break;
    }
    detail::Caller caller{relayed.origin, window_of(record), record.handle, relayed.top,
                          relayed.token};
    // Decided before the payload is copied or decoded: a refused call costs no more.
    if (!router_.permitted(relayed.command, caller))
      return channel->reject(policy::refusal_text(relayed.command));
    if (relayed.kind == detail::RelayKind::kCheck) return channel->resolve("null");
    // The payload follows the head's line break.
    std::string_view body;
    g_autoptr(GBytes) payload_bytes = nullptr;
    if (whole) {
      body = text.substr(head_end + 1);
    } else {
      if (string_length(payload_value) > static_cast<double>(kMaxCallLength))
        return channel->reject(call_too_large());
      payload_bytes = jsc_value_to_string_as_bytes(payload_value);
      body = bytes_view(payload_bytes);
    }
    std::optional<Payload> payload =
        relayed.bytes ? bytes_payload(body) : Payload::json(std::string(body));
    if (!payload) return channel->reject("malformed page call");
    Reply answer(std::move(channel), relayed.command);
    router_.route(caller, std::move(relayed.command), std::move(*payload), *app_, *this,
                  std::move(answer));
  }

  Window window_of(const ViewRecord& record) const {
    if (auto window = app_->window(record.handle.window_label())) return *window;
    return Window(record.handle.window_label());
  }

  static void on_bulk_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<PageApi*>(data)->handle_bulk(request);
  }

  // A call that the relay sent as a POST to the call scheme. Who is calling is what the engine
  // says: the Origin header that it set on the request (page script can neither set nor change
  // it, and sets "null" for sandboxed and data: documents), and the window of the web view the
  // request came from. A frame that fetches the scheme by hand is admitted or refused on that
  // same origin, so it gains nothing over its own page API. The decision comes before anything
  // else: there is no preflight, and a request is delivered even when its answer is withheld
  // from the page, so a refused call's body is not even read. The scheme carries no event
  // channel; the relay sends event.listen and event.unlisten through its message handler.
  void handle_bulk(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto record_it = views_.find(view);
    if (record_it == views_.end() || !app_) {
      detail::SchemeReplyChannel::refuse(request, 403, "no page API in this web view");
      return;
    }
    ViewRecord& record = *record_it->second;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    auto origin = detail::bulk_origin(
        method ? method : "",
        origin_header ? std::optional<std::string_view>(origin_header) : std::nullopt);
    if (!origin) {
      detail::SchemeReplyChannel::refuse(request, 405, origin.error());
      return;
    }
    // The relay fetching a bytes answer of a call it made through the message handler.
    if (auto key =
            detail::BytesPickup::key_of(webkit_uri_scheme_request_get_uri(request), kBulkScheme)) {
      detail::SchemeReplyChannel answer(request, *origin, detail::DocumentTicket(record.documents));
      if (auto bytes = pickup_->take(record.handle.id(), *key))
        return answer.resolve_bytes(std::move(*bytes));
      return answer.reject("no such answer");
    }
    auto target =
        detail::parse_bulk_target(webkit_uri_scheme_request_get_uri(request), kBulkScheme);
    auto channel = std::make_unique<detail::SchemeReplyChannel>(
        request, *origin, detail::DocumentTicket(record.documents));
    if (!target) return channel->reject(target.error());
    detail::Caller caller{*origin, window_of(record), record.handle, false, {}};
    if (!router_.permitted(target->command, caller)) {
      return channel->reject(policy::refusal_text(target->command));
    }
    // A body longer than any call may be is refused unread when the headers state its length,
    // and otherwise as soon as reading it passes the limit.
    if (auto length = stated_length(headers); length && *length > kMaxCallBytes)
      return channel->reject(body_too_large());
    bool too_large = false;
    std::optional<Payload> payload = [&]() -> std::optional<Payload> {
      if (target->bytes || !target->key) {
        auto body = request_body(request, kMaxCallBytes);
        if (!body) {
          too_large = true;
          return std::nullopt;
        }
        if (target->bytes) return bytes_payload(*body);
        return Payload::json(std::move(*body));
      }
      // The one string argument as it arrived (the engine sent the string as UTF-8, a lone
      // surrogate as U+FFFD, as our JSON decoder reads an escaped one), made into the JSON
      // text {<key>: <string>} in the storage it is read into: the same payload the JSON body
      // would have given, with no second copy of the string when it needs no escapes.
      std::string head = detail::keyed_json_head(*target->key);
      std::size_t value_begin = head.size();
      auto text = request_body(request, kMaxCallBytes, std::move(head));
      if (!text) {
        too_large = true;
        return std::nullopt;
      }
      detail::close_keyed_json(*text, value_begin);
      return Payload::json(std::move(*text));
    }();
    if (too_large) return channel->reject(body_too_large());
    if (!payload) return channel->reject("malformed page call");
    Reply answer(std::move(channel), target->command);
    router_.route(caller, std::move(target->command), std::move(*payload), *app_, *this,
                  std::move(answer));
  }

  detail::CallRouter router_;
  std::shared_ptr<detail::BytesPickup> pickup_ = std::make_shared<detail::BytesPickup>();
  std::string page_script_;
  std::string relay_script_;
  WebKitUserScript* page_user_script_ = nullptr;   // a reference of ours
  WebKitUserScript* relay_user_script_ = nullptr;  // likewise
  std::optional<AppHandle> app_;
  detail::EventChannels channels_;
  std::string reserved_prefix_;  // the application's own event names
  std::map<WebKitWebView*, std::unique_ptr<ViewRecord>> views_;
};

}  // namespace

Result<std::unique_ptr<detail::Extension>> make_page_api(policy::AccessPolicy policy,
                                                         CommandHandler handler,
                                                         PageApiOptions options) {
  if (!valid_identifier(options.global_name)) {
    return fail("page API global name is not an identifier: " + options.global_name);
  }
  if (options.local_origin.empty()) return fail("page API needs the local origin");
  std::string channel = random_token();
  std::string page_script = fill(
      std::string_view(embedded::page_api_script_js, embedded::page_api_script_js_size),
      {{"GLOBAL_NAME", options.global_name}, {"CHANNEL", channel}, {"BULK_LENGTH", kBulkLength}});
  std::string relay_script =
      fill(std::string_view(embedded::page_api_relay_js, embedded::page_api_relay_js_size),
           {{"CHANNEL", channel},
            {"HANDLER", kHandler},
            {"BULK_SCHEME", kBulkScheme},
            {"BULK_LENGTH", kBulkLength},
            {"MAX_CALL", std::to_string(kMaxCallLength)},
            {"MAX_COMMAND", std::to_string(detail::kMaxCommandLength)},
            {"WHOLE_MESSAGE", std::to_string(kWholeMessage)}});
  detail::AppInfo info{options.identity.product_name, options.identity.version.to_string(),
                       options.identity.identifier};
  detail::CallRouter router(
      std::move(policy), std::move(handler), std::move(info), std::move(options.local_origin),
      std::make_shared<detail::WorkerPool>(&shell::post_to_main), detail::builtin_interfaces());
  auto api =
      std::make_unique<PageApi>(std::move(router), std::move(page_script), std::move(relay_script));
  api->set_reserved_event_prefix(std::move(options.reserved_event_prefix));
  return std::unique_ptr<detail::Extension>(std::move(api));
}

Result<void> install_page_api(AppBuilder& builder, policy::AccessPolicy policy,
                              CommandHandler handler, PageApiOptions options) {
  auto extension = make_page_api(std::move(policy), std::move(handler), std::move(options));
  if (!extension) return fail(std::move(extension).error());
  detail::add_extension(builder, std::move(*extension));
  return {};
}

}  // namespace shell
