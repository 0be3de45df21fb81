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
// Why two carriers: measured with bench/ipc and bench/update on the same machine, a trivial
// call costs a median of about 140 us through the message handler against 120 us for a bare
// message handler with reply, and about 240 us as a fetch. But the handler's message is turned
// into UTF-8 in this process at about 3 ns per character (3.8 ms for the 1.4 MB base64 text of
// a 1 MiB installer piece), and the relay's one-string message costs another copy; a fetch
// body arrives as bytes, read in 0.3 ms. A 1 MiB piece (progress event included) takes about
// 8 ms as a fetch against 14 ms through the handler (10 ms for the bare handler). The fetch is
// made in the relay's world, where it is the engine's own function and the page's content
// security policy does not apply, so a panel that limits its connections keeps working.
// Both worlds exchange plain strings only, so nothing goes through the structured-clone
// serializer on the way.
#include "shell/page_api.hpp"

#include <glib.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bulk_request.hpp"
#include "call_router.hpp"
#include "core/extension.hpp"
#include "page_api_relay_js.hpp"
#include "page_api_script_js.hpp"
#include "shell/app.hpp"
#include "shell/utf8.hpp"

namespace shell {

namespace {

constexpr const char* kWorld = "shell-page-api";
constexpr const char* kHandler = "page_api";
constexpr const char* kDeliverBody = "__shell_deliver__(token, event, payload);";
// A frame that does not come back for queued events within this many is taken to be gone.
constexpr std::size_t kMaxQueuedEvents = 1024;

// The call scheme of large calls, and from how many characters of payload on the relay uses it.
constexpr const char* kBulkScheme = "vimel-ipc";
constexpr const char* kBulkLength = "65536";

constexpr char kWait = '1';
// Length of a document's channel token (36 hex digits, page_api_relay.js).
constexpr std::size_t kTokenLength = 36;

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

std::string decode_base64(const std::string& text) {
  gsize size = 0;
  guchar* data = g_base64_decode(text.c_str(), &size);
  std::string out(reinterpret_cast<const char*>(data), size);
  g_free(data);
  return out;
}

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

// Answers one call through the script message reply: "1" and the result's JSON text, or "0"
// and the error text (see page_api_relay.js).
class ScriptReplyResponder final : public Responder {
 public:
  ScriptReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(reply), context_(context) {}

 private:
  void deliver_resolve(std::string json_text) override { send('1', json_text); }
  void deliver_reject(std::string error_text) override {
    send('0', utf8::replace_invalid(error_text));
  }

  void send(char tag, std::string_view text) {
    std::string reply;
    reply.reserve(text.size() + 1);
    reply.push_back(tag);
    reply.append(text);
    // By length: an error text may hold a NUL (a command name is quoted in it whole).
    GBytes* bytes = g_bytes_new_static(reply.data(), reply.size());
    Owned<JSCValue> value(jsc_value_new_string_from_bytes(context_, bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value.get());
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Answers one call that came through the call scheme, as the response to its request: "1" and
// the result's JSON text, or "0" and the error text, as the script reply does. The answer may
// be read by the calling document only: its origin, as the engine sent it, is the only one
// allowed (never "*").
class SchemeResponder final : public Responder {
 public:
  SchemeResponder(WebKitURISchemeRequest* request, std::string_view origin)
      : request_(request), origin_(origin) {}

  // A request that is not a page call at all: answered with `status`, readable by nobody.
  static void refuse(WebKitURISchemeRequest* request, unsigned status, std::string_view text) {
    finish(request, status, std::nullopt, '0', text);
  }

 private:
  void deliver_resolve(std::string json_text) override {
    finish(request_, 200, origin_, '1', json_text);
  }
  void deliver_reject(std::string error_text) override {
    finish(request_, 200, origin_, '0', utf8::replace_invalid(error_text));
  }

  static void finish(WebKitURISchemeRequest* request, unsigned status,
                     std::optional<std::string_view> origin, char tag, std::string_view text) {
    auto* body = static_cast<char*>(g_malloc(text.size() + 1));
    body[0] = tag;
    std::copy(text.begin(), text.end(), body + 1);
    GBytes* bytes = g_bytes_new_take(body, text.size() + 1);
    Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    Owned<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(text.size() + 1)));
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain; charset=utf-8");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (origin) {
      std::string value(*origin);
      soup_message_headers_append(headers, "Access-Control-Allow-Origin", value.c_str());
      soup_message_headers_append(headers, "Vary", "Origin");
    }
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Never a document that could run anything, should a frame navigate to an answer.
    soup_message_headers_append(headers, "Content-Security-Policy", "sandbox; default-src 'none'");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  WebKitURISchemeRequest* request_;
  std::string_view origin_;
};

// The whole body of a request (empty when it has none). The engine's body stream cannot tell
// its size and is slow to read in small steps (about 2 ms for 1.4 MB in 64 KiB reads against
// 0.3 ms in one), so each read asks for all the room left in storage that grows by doubling.
// The body is read after `head`, which it then follows in the same storage.
std::string request_body(WebKitURISchemeRequest* request, std::string head = {}) {
  std::string body = std::move(head);
  std::size_t size = body.size();
  Owned<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  constexpr std::size_t kFirstRead = std::size_t{1} << 20;
  while (true) {
    if (body.size() - size < kFirstRead / 16) body.resize(std::max(2 * body.size(), kFirstRead));
    gssize got =
        g_input_stream_read(stream.get(), body.data() + size, body.size() - size, nullptr, nullptr);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  body.resize(size);
  return body;
}

class PageApi;

// One document's event channel: the listeners it registered, and for documents below the top
// level, the reply held back until there are events to hand over.
struct FrameChannel {
  bool top = false;
  std::multiset<std::pair<std::string, std::uint64_t>> listeners;
  WebKitScriptMessageReply* parked = nullptr;
  JSCContext* parked_context = nullptr;
  std::vector<std::string> queued;  // event name, payload text, event name, ...

  bool listens_to(std::string_view event) const {
    auto it = listeners.lower_bound({std::string(event), 0});
    return it != listeners.end() && it->first == event;
  }

  void release(bool with_events) {
    if (!parked) return;
    if (with_events) {
      std::vector<const char*> strv;
      strv.reserve(queued.size() + 1);
      for (const std::string& s : queued) strv.push_back(s.c_str());
      strv.push_back(nullptr);
      Owned<JSCValue> events(jsc_value_new_array_from_strv(parked_context, strv.data()));
      webkit_script_message_reply_return_value(parked, events.get());
      queued.clear();
    } else {
      Owned<JSCValue> stop(jsc_value_new_null(parked_context));
      webkit_script_message_reply_return_value(parked, stop.get());
    }
    webkit_script_message_reply_unref(parked);
    g_object_unref(parked_context);
    parked = nullptr;
    parked_context = nullptr;
  }

  ~FrameChannel() { release(false); }
};

struct ViewRecord {
  PageApi* api = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string window_label;
  gulong message_signal = 0;
  gulong load_signal = 0;
  std::map<std::string, std::unique_ptr<FrameChannel>, std::less<>> channels;  // by token
};

class PageApi final : public detail::Extension, public detail::EventBus {
 public:
  PageApi(detail::CallRouter router, std::string page_script, std::string relay_script)
      : router_(std::move(router)),
        page_script_(std::move(page_script)),
        relay_script_(std::move(relay_script)) {}

  ~PageApi() override {
    for (auto& [view, record] : views_) detach(*record);
    if (page_user_script_) webkit_user_script_unref(page_user_script_);
    if (relay_user_script_) webkit_user_script_unref(relay_user_script_);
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
                   const std::string& window_label) override {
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
    record->window_label = window_label;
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
    views_.emplace(view, std::move(record));
  }

  void on_web_view_destroyed(WebKitWebView* view) override {
    auto it = views_.find(view);
    if (it == views_.end()) return;
    detach(*it->second);
    views_.erase(it);
  }

  bool emit(std::string_view event, std::string_view json_payload) override {
    deliver(nullptr, event, json_payload);
    return true;
  }

  // ---- EventBus ----

  void listen(const detail::Caller& caller, std::string_view event,
              std::uint64_t handler) override {
    ViewRecord* record = record_of(caller.view);
    if (!record) return;
    if (caller.top_frame) {
      // A new top-level document: the channels of the old one (and of its frames) are gone.
      for (auto it = record->channels.begin(); it != record->channels.end();) {
        if (it->second->top && it->first != caller.frame_token) {
          it = record->channels.erase(it);
        } else {
          ++it;
        }
      }
    }
    auto it = record->channels.find(caller.frame_token);
    if (it == record->channels.end()) {
      auto channel = std::make_unique<FrameChannel>();
      channel->top = caller.top_frame;
      it = record->channels.emplace(std::string(caller.frame_token), std::move(channel)).first;
    }
    it->second->listeners.emplace(std::string(event), handler);
  }

  void unlisten(const detail::Caller& caller, std::string_view event,
                std::uint64_t handler) override {
    ViewRecord* record = record_of(caller.view);
    if (!record) return;
    auto it = record->channels.find(caller.frame_token);
    if (it == record->channels.end()) return;
    auto& listeners = it->second->listeners;
    auto entry = listeners.find({std::string(event), handler});
    if (entry != listeners.end()) listeners.erase(entry);
    if (listeners.empty()) record->channels.erase(it);
  }

  void broadcast(std::string_view event, std::string_view json_payload) override {
    deliver(nullptr, event, json_payload);
  }

  void send_to(std::string_view target, std::string_view event,
               std::string_view json_payload) override {
    deliver(&target, event, json_payload);
  }

 private:
  ViewRecord* record_of(const void* view) {
    auto it = views_.find(static_cast<WebKitWebView*>(const_cast<void*>(view)));
    return it == views_.end() ? nullptr : it->second.get();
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
    record.channels.clear();
  }

  void deliver(const std::string_view* target, std::string_view event,
               std::string_view json_payload) {
    std::string payload = utf8::replace_invalid(json_payload);
    std::string name = utf8::replace_invalid(event);
    for (auto& [view, record] : views_) {
      if (target && record->window_label != *target) continue;
      for (auto it = record->channels.begin(); it != record->channels.end();) {
        FrameChannel& channel = *it->second;
        if (!channel.listens_to(name)) {
          ++it;
          continue;
        }
        if (channel.top) {
          deliver_to_top(view, it->first, name, payload);
        } else {
          channel.queued.push_back(name);
          channel.queued.push_back(payload);
          if (channel.parked) {
            channel.release(true);
          } else if (channel.queued.size() > 2 * kMaxQueuedEvents) {
            it = record->channels.erase(it);
            continue;
          }
        }
        ++it;
      }
    }
  }

  // The top-level document gets the event as arguments of a call into the relay's world: the
  // payload is never part of a script's source text.
  static void deliver_to_top(WebKitWebView* view, const std::string& token,
                             const std::string& event, const std::string& payload) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(view, kDeliverBody, -1,
                                                   g_variant_builder_end(&arguments), kWorld,
                                                   nullptr, nullptr, nullptr, nullptr);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
    (void)view;
    if (load_event != WEBKIT_LOAD_COMMITTED) return;
    // A new top-level document: every event channel of the old page is gone with it.
    static_cast<ViewRecord*>(data)->channels.clear();
  }

  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
    (void)content;
    auto* record = static_cast<ViewRecord*>(data);
    record->api->handle(*record, message, reply);
    return TRUE;
  }

  void handle(ViewRecord& record, JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCContext* context = jsc_value_get_context(message);
    ScriptReplyResponder responder(reply, context);
    if (!jsc_value_is_string(message) || !app_) {
      responder.reject("malformed page call");
      return;
    }
    // One string from the relay (page_api_relay.js):
    //   "<kind><1 if top><1 if bytes><token><origin>" for a wait, and for a call that header,
    //   "\n", the command as a JSON string literal, "\n" and the payload.
    GBytes* message_bytes = jsc_value_to_string_as_bytes(message);
    gsize message_size = 0;
    const char* message_data =
        static_cast<const char*>(g_bytes_get_data(message_bytes, &message_size));
    std::string_view text(message_data ? message_data : "", message_data ? message_size : 0);
    struct BytesUnref {
      GBytes* bytes;
      ~BytesUnref() { g_bytes_unref(bytes); }
    } release_message{message_bytes};

    std::size_t header_end = std::min(text.find('\n'), text.size());
    std::string_view header = text.substr(0, header_end);
    if (header.size() < 3 + kTokenLength) {
      responder.reject("malformed page call");
      return;
    }
    char kind = header[0];
    bool top = header[1] == '1';
    bool bytes = header[2] == '1';
    std::string_view token = header.substr(3, kTokenLength);
    std::string_view origin = header.substr(3 + kTokenLength);
    detail::Caller caller{origin, record.window_label, record.window_label, record.view, top,
                          token};

    if (kind == kWait) {
      auto it = record.channels.find(token);
      if (it == record.channels.end() || top) {
        Owned<JSCValue> stop(jsc_value_new_null(context));
        webkit_script_message_reply_return_value(reply, stop.get());
        return;
      }
      FrameChannel& channel = *it->second;
      channel.release(false);
      channel.parked = webkit_script_message_reply_ref(reply);
      channel.parked_context = JSC_CONTEXT(g_object_ref(context));
      if (!channel.queued.empty()) channel.release(true);
      return;
    }

    std::size_t command_end = text.find('\n', header_end + 1);
    if (header_end == text.size() || command_end == std::string_view::npos) {
      responder.reject("malformed page call");
      return;
    }
    std::string command =
        detail::decode_json_string(text.substr(header_end + 1, command_end - header_end - 1));
    std::string_view body = text.substr(command_end + 1);
    Payload payload =
        bytes ? Payload::bytes(decode_base64(std::string(body))) : Payload::json(std::string(body));
    router_.route(caller, std::move(command), std::move(payload), *app_, *this, responder);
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
      SchemeResponder::refuse(request, 403, "no page API in this web view");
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
      SchemeResponder::refuse(request, 405, origin.error());
      return;
    }
    auto target =
        detail::parse_bulk_target(webkit_uri_scheme_request_get_uri(request), kBulkScheme);
    SchemeResponder responder(request, *origin);
    if (!target) {
      responder.reject(target.error());
      return;
    }
    detail::Caller caller{*origin, record.window_label, record.window_label, record.view, false,
                          {}};
    if (!router_.permitted(target->command, caller)) {
      responder.reject(policy::refusal_text(target->command));
      return;
    }
    Payload payload = [&] {
      if (target->bytes) return Payload::bytes(decode_base64(request_body(request)));
      if (!target->key) return Payload::json(request_body(request));
      // The one string argument as it arrived (the engine sent the string as UTF-8, a lone
      // surrogate as U+FFFD, as our JSON decoder reads an escaped one), made into the JSON
      // text {<key>: <string>} in the storage it is read into: the same payload the JSON body
      // would have given, with no second copy of the string when it needs no escapes.
      std::string head = detail::keyed_json_head(*target->key);
      std::size_t value_begin = head.size();
      std::string text = request_body(request, std::move(head));
      detail::close_keyed_json(text, value_begin);
      return Payload::json(std::move(text));
    }();
    router_.route(caller, std::move(target->command), std::move(payload), *app_, *this, responder);
  }

  detail::CallRouter router_;
  std::string page_script_;
  std::string relay_script_;
  WebKitUserScript* page_user_script_ = nullptr;
  WebKitUserScript* relay_user_script_ = nullptr;
  std::optional<AppHandle> app_;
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
            {"BULK_LENGTH", kBulkLength}});
  detail::AppInfo info{options.identity.product_name, options.identity.version.to_string(),
                       options.identity.identifier};
  detail::CallRouter router(std::move(policy), std::move(handler), info,
                            std::move(options.local_origin));
  return std::unique_ptr<detail::Extension>(
      new PageApi(std::move(router), std::move(page_script), std::move(relay_script)));
}

Result<void> install_page_api(AppBuilder& builder, policy::AccessPolicy policy,
                              CommandHandler handler, PageApiOptions options) {
  auto extension = make_page_api(std::move(policy), std::move(handler), std::move(options));
  if (!extension) return fail(std::move(extension).error());
  detail::add_extension(builder, std::move(*extension));
  return {};
}

}  // namespace shell
