#include "page_api/view_record.hpp"

#include <string>

#include "page_api/page_scripts.hpp"

namespace shell::detail {

ViewRecord::ViewRecord(WebKitWebView* view, WebKitUserContentManager* content,
                       const WebView& handle)
    : view_(view), content_(content), handle_(handle) {}

ViewRecord::~ViewRecord() {
  if (message_signal_ != 0) {
    g_signal_handler_disconnect(content_, message_signal_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kRelayHandler,
                                                                           kRelayWorld);
  }
  if (load_signal_ != 0) g_signal_handler_disconnect(view_, load_signal_);
}

bool ViewRecord::connect(ViewListener& listener) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_, kRelayHandler, kRelayWorld)) {
    return false;
  }
  listener_ = &listener;
  std::string signal = std::string("script-message-with-reply-received::") + kRelayHandler;
  message_signal_ =
      g_signal_connect(content_, signal.c_str(), G_CALLBACK(&ViewRecord::on_message), this);
  load_signal_ =
      g_signal_connect(view_, "load-changed", G_CALLBACK(&ViewRecord::on_load_changed), this);
  return true;
}

Window ViewRecord::window(const AppHandle& app) const {
  if (auto window = app.window(handle_.window_label())) return *window;
  return Window(handle_.window_label());
}

gboolean ViewRecord::on_message(WebKitUserContentManager* content, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer data) {
  (void)content;
  auto* record = static_cast<ViewRecord*>(data);
  record->listener_->on_relay_message(*record, message, reply);
  return TRUE;
}

void ViewRecord::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* record = static_cast<ViewRecord*>(data);
  // Answers still owed to the old document are dropped from now on.
  ++*record->documents_;
  record->listener_->on_new_document(*record);
}

}  // namespace shell::detail
