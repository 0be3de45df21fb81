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
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bulk_request.hpp"
#include "call_router.hpp"
#include "core/extension.hpp"
#include "event_channels.hpp"
#include "page_api_relay_js.hpp"
#include "page_api_script_js.hpp"
#include "relay_message.hpp"
#include "replies.hpp"
#include "shell/app.hpp"
#include "shell/base64.hpp"
#include "worker_pool.hpp"

namespace shell {

namespace {

constexpr const char* kWorld = "shell-page-api";
constexpr const char* kHandler = "page_api";
constexpr const char* kDeliverBody = "__shell_deliver__(token, event, payload);";

// The call scheme of large calls, and from how many characters of payload on the relay uses it.
constexpr const char* kBulkScheme = "vimel-ipc";
constexpr const char* kBulkLength = "65536";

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
std::string request_body(WebKitURISchemeRequest* request, std::string head = {}) {
  std::string body = std::move(head);
  std::size_t size = body.size();
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  constexpr std::size_t kFirstRead = std::size_t{1} << 20;
  while (true) {
    if (body.size() - size < kFirstRead / 16) body.resize(std::max(2 * body.size(), kFirstRead));
    gssize got =
        g_input_stream_read(stream, body.data() + size, body.size() - size, nullptr, nullptr);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  body.resize(size);
  return body;
}

// Runs a task of the worker pool on the main thread.
void post_to_main(detail::Task task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<detail::Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new detail::Task(std::move(task)),
      [](gpointer data) { delete static_cast<detail::Task*>(data); });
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

  bool emit(std::string_view event, std::string_view json_payload) override {
    channels_.deliver(nullptr, event, json_payload);
    return true;
  }

  // ---- EventBus ----

  void listen(const detail::Caller& caller, std::string_view event,
              std::uint64_t handler) override {
    channels_.listen(caller.webview.id(), caller.top_frame, caller.frame_token, event, handler);
  }

  void unlisten(const detail::Caller& caller, std::string_view event,
                std::uint64_t handler) override {
    channels_.unlisten(caller.webview.id(), caller.frame_token, event, handler);
  }

  void broadcast(std::string_view event, std::string_view json_payload) override {
    channels_.deliver(nullptr, event, json_payload);
  }

  void send_to(std::string_view target, std::string_view event,
               std::string_view json_payload) override {
    // The web views of the window labelled `target`, from the application's one table of
    // windows; none when no such window is open.
    std::vector<std::uint64_t> views;
    if (auto window = app_->window(target))
      for (const WebView& view : window->webviews()) views.push_back(view.id());
    channels_.deliver(&views, event, json_payload);
  }

 private:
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
    // Late answers for this view's documents are dropped from now on.
    record.documents.reset();
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
    (void)view;
    if (load_event != WEBKIT_LOAD_COMMITTED) return;
    auto* record = static_cast<ViewRecord*>(data);
    // A new top-level document: every event channel of the old page is gone with it, and
    // answers still owed to the old page are dropped.
    ++*record->documents;
    record->api->channels_.clear_view(record->handle.id());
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
    auto channel = std::make_unique<detail::ScriptReplyChannel>(
        reply, context, detail::DocumentTicket(record.documents));
    if (!jsc_value_is_string(message) || !app_) return channel->reject("malformed page call");
    g_autoptr(GBytes) message_bytes = jsc_value_to_string_as_bytes(message);
    gsize message_size = 0;
    const char* message_data =
        static_cast<const char*>(g_bytes_get_data(message_bytes, &message_size));
    std::string_view text(message_data ? message_data : "", message_data ? message_size : 0);
    auto read = detail::read_relay_message(text);
    if (!read) return channel->reject(read.error());
    detail::RelayMessage& relayed = *read;

    if (relayed.wait) {
      // Answered by the event channels, now or when there are events.
      channels_.wait(record.handle.id(), relayed.top, relayed.token, reply, context);
      return;
    }
    detail::Caller caller{relayed.origin, window_of(record), record.handle, relayed.top,
                          relayed.token};
    // Decided before the payload is copied or decoded: a refused call costs no more.
    if (!router_.permitted(relayed.command, caller))
      return channel->reject(policy::refusal_text(relayed.command));
    std::optional<Payload> payload =
        relayed.bytes ? bytes_payload(relayed.body) : Payload::json(std::string(relayed.body));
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
    auto target =
        detail::parse_bulk_target(webkit_uri_scheme_request_get_uri(request), kBulkScheme);
    auto channel = std::make_unique<detail::SchemeReplyChannel>(
        request, *origin, detail::DocumentTicket(record.documents));
    if (!target) return channel->reject(target.error());
    detail::Caller caller{*origin, window_of(record), record.handle, false, {}};
    if (!router_.permitted(target->command, caller)) {
      return channel->reject(policy::refusal_text(target->command));
    }
    std::optional<Payload> payload = [&]() -> std::optional<Payload> {
      if (target->bytes) return bytes_payload(request_body(request));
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
    if (!payload) return channel->reject("malformed page call");
    Reply answer(std::move(channel), target->command);
    router_.route(caller, std::move(target->command), std::move(*payload), *app_, *this,
                  std::move(answer));
  }

  detail::CallRouter router_;
  std::string page_script_;
  std::string relay_script_;
  WebKitUserScript* page_user_script_ = nullptr;   // a reference of ours
  WebKitUserScript* relay_user_script_ = nullptr;  // likewise
  std::optional<AppHandle> app_;
  detail::EventChannels channels_;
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
  detail::CallRouter router(std::move(policy), std::move(handler), std::move(info),
                            std::move(options.local_origin),
                            std::make_shared<detail::WorkerPool>(post_to_main));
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
