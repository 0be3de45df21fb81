// The page API as an engine module: assembles the page scripts, the two carriers of page calls
// (script messages and the call scheme), the event hub and the per-view records around the call
// router. README.md says how a call travels and why its caller cannot be forged.
#include "shell/page_api.hpp"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "builtins/registry.hpp"
#include "calls/call_router.hpp"
#include "calls/resource_table.hpp"
#include "calls/worker_pool.hpp"
#include "core/extension.hpp"
#include "page_api/call_scheme.hpp"
#include "page_api/event_hub.hpp"
#include "page_api/page_scripts.hpp"
#include "page_api/replies.hpp"
#include "page_api/script_messages.hpp"
#include "page_api/view_record.hpp"
#include "shell/app.hpp"
#include "shell/main_loop.hpp"

namespace shell {

namespace {

using detail::ViewRecord;

class PageApi final : public detail::Extension, private detail::ViewListener {
 public:
  PageApi(detail::CallRouter router, detail::PageScripts scripts, std::string call_scheme,
          std::string reserved_event_prefix, std::string web_extension_folder)
      : web_extension_folder_(std::move(web_extension_folder)),
        router_(std::move(router)),
        scripts_(std::move(scripts)),
        events_(std::move(reserved_event_prefix)),
        messages_(router_, events_, pickup_),
        scheme_(std::move(call_scheme), router_, events_, pickup_) {}

  ~PageApi() override {
    for (auto& [view, record] : views_) forget(*record);
  }

  void on_attach(const AppHandle& app) override {
    app_.emplace(app);
    events_.attach(app);
  }

  void on_web_context(WebKitWebContext* context) override {
    scheme_.register_on(context, &PageApi::on_scheme_request, this);
    // The web-process extension that hands answers of bytes to the pages without the call
    // scheme (webext/), when the program has it: told the relay's world and the largest answer.
    // Without it, the relay fetches every answer of bytes from the call scheme.
    if (!web_extension_folder_.empty()) {
      webkit_web_context_set_web_extensions_directory(context, web_extension_folder_.c_str());
      webkit_web_context_set_web_extensions_initialization_user_data(
          context, g_variant_new("(st)", detail::kRelayWorld,
                                 static_cast<guint64>(detail::AnswerBudget::kMaxBytesInFlight)));
    }
  }

  void on_web_view(WebKitWebView* view, WebKitUserContentManager* content,
                   const WebView& handle) override {
    scripts_.add_to(content);
    auto record = std::make_unique<ViewRecord>(view, content, handle);
    if (!record->connect(*this)) {
      // A content manager shared with another web view: calls could not be told apart by
      // window, so this view gets no page API at all rather than another view's rights.
      g_warning("page API: content manager already in use by another web view");
      return;
    }
    events_.channels().add_view(handle.id(), view);
    views_.emplace(view, std::move(record));
  }

  void on_web_view_destroyed(WebKitWebView* view) override {
    auto it = views_.find(view);
    if (it == views_.end()) return;
    forget(*it->second);
    views_.erase(it);
  }

  bool serves_scheme(std::string_view scheme) const override { return scheme == scheme_.name(); }

  bool admits_origin(const WebView& handle, std::string_view origin) const override {
    return router_.admits_origin(origin, handle.window_label(), handle.label());
  }

  bool emit(std::string_view event, std::string_view json_payload) override {
    events_.emit(event, json_payload);
    return true;
  }

  bool emit_to_webview(std::uint64_t webview_id, std::string_view event,
                       std::string_view json_payload) override {
    events_.emit_to_webview(webview_id, event, json_payload);
    return true;
  }

 private:
  void on_relay_message(ViewRecord& record, JSCValue* message,
                        WebKitScriptMessageReply* reply) override {
    messages_.handle(record, app_ ? &*app_ : nullptr, message, reply);
  }

  // The event channels are not touched: a new document has a channel of its own, the old one's
  // goes when its relay says it was unloaded, and a document kept in the back/forward cache
  // keeps its channel for when it is shown again. Resources likewise: what a document made
  // goes when its relay says it was unloaded, and the documents of a page in the back/forward
  // cache keep theirs, within the table's bound of kept top-level documents.
  void on_new_document(ViewRecord& record) override {
    router_.resources().new_top_document(record.id());
  }

  // Every document of the view went with its web process, without its relay saying so.
  void on_web_process_gone(ViewRecord& record) override {
    router_.resources().release_view(record.id());
  }

  // From the web-process extension: a relay's message that it carried, or the pickup of an
  // answer of bytes for a relay.
  bool on_user_message(ViewRecord& record, WebKitUserMessage* message) override {
    if (g_strcmp0(webkit_user_message_get_name(message),
                  detail::ScriptReplyChannel::kCallMessage) == 0) {
      messages_.handle_user(record, app_ ? &*app_ : nullptr, message);
      return true;
    }
    return pickup_->answer_pickup(record.id(), message);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* api = static_cast<PageApi*>(data);
    auto it = api->views_.find(webkit_uri_scheme_request_get_web_view(request));
    api->scheme_.handle(request, it == api->views_.end() ? nullptr : it->second.get(),
                        api->app_ ? &*api->app_ : nullptr);
  }

  // What the view's pages hold goes with the view (the record's own connections go with it).
  void forget(const ViewRecord& record) {
    events_.channels().remove_view(record.id());
    router_.resources().release_view(record.id());
  }

  std::string web_extension_folder_;
  detail::CallRouter router_;
  detail::PageScripts scripts_;
  std::shared_ptr<detail::BytesPickup> pickup_ = std::make_shared<detail::BytesPickup>();
  detail::EventHub events_;
  detail::ScriptMessages messages_;
  detail::CallScheme scheme_;
  std::optional<AppHandle> app_;
  std::map<WebKitWebView*, std::unique_ptr<ViewRecord>> views_;
};

}  // namespace

Result<std::unique_ptr<detail::Extension>> make_page_api(policy::AccessPolicy policy,
                                                         CommandHandler handler,
                                                         PageApiOptions options) {
  auto scripts = detail::PageScripts::make(options.global_name, options.call_scheme);
  if (!scripts) return fail(std::move(scripts).error());
  if (options.local_origin.empty()) return fail("page API needs the local origin");
  if (options.local_origin.rfind(options.call_scheme + "://", 0) == 0)
    return fail("page API call scheme is the local pages' own: " + options.call_scheme);
  detail::AppInfo info{options.identity.product_name, options.identity.version.to_string(),
                       options.identity.identifier};
  detail::CallRouter router(
      std::move(policy), std::move(handler), std::move(info), std::move(options.local_origin),
      std::make_shared<detail::WorkerPool>(&shell::post_to_main), detail::builtin_interfaces());
  return std::unique_ptr<detail::Extension>(std::make_unique<PageApi>(
      std::move(router), std::move(*scripts), std::move(options.call_scheme),
      std::move(options.reserved_event_prefix), std::move(options.web_extension_folder)));
}

Result<void> install_page_api(AppBuilder& builder, policy::AccessPolicy policy,
                              CommandHandler handler, PageApiOptions options) {
  auto extension = make_page_api(std::move(policy), std::move(handler), std::move(options));
  if (!extension) return fail(std::move(extension).error());
  detail::add_extension(builder, std::move(*extension));
  return {};
}

}  // namespace shell
