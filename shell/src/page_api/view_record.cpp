/*
 * Ties one web view's signals to a single listener and remembers which documents have spoken
 * there. connect() must succeed before anything flows: it hooks the signals with the record itself
 * as user data, and the static callbacks cast that pointer back and pass the event on. A committed
 * load first advances the shared document count, and a lost web process first empties the frame
 * table, so the listener sees the new state.
 */
#include "page_api/view_record.hpp"

#include <algorithm>
#include <string>

#include "page_api/page_scripts.hpp"

namespace shell::detail {

ViewRecord::ViewRecord(WebKitWebView* view, WebKitUserContentManager* content,
                       const WebView& handle)
    : view_(view), content_(content), handle_(handle) {}

ViewRecord::~ViewRecord() {
  // The ids stay 0 until connect() succeeds. A record whose connect() failed therefore leaves
  // alone the handler that another web view registered on the shared content manager.
  if (message_signal_ != 0) {
    g_signal_handler_disconnect(content_, message_signal_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kRelayHandler,
                                                                           kRelayWorld);
  }
  if (load_signal_ != 0) g_signal_handler_disconnect(view_, load_signal_);
  if (process_signal_ != 0) g_signal_handler_disconnect(view_, process_signal_);
  if (user_message_signal_ != 0) g_signal_handler_disconnect(view_, user_message_signal_);
}

bool ViewRecord::connect(ViewListener& listener) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_, kRelayHandler, kRelayWorld)) {
    return false;
  }
  // Set before the first signal is connected, because the callbacks use listener_ without a null
  // check.
  listener_ = &listener;
  // The part after "::" is the signal's detail, so messages for other handler names do not arrive
  // here.
  std::string signal = std::string("script-message-with-reply-received::") + kRelayHandler;
  message_signal_ =
      g_signal_connect(content_, signal.c_str(), G_CALLBACK(&ViewRecord::on_message), this);
  load_signal_ =
      g_signal_connect(view_, "load-changed", G_CALLBACK(&ViewRecord::on_load_changed), this);
  process_signal_ = g_signal_connect(view_, "web-process-terminated",
                                     G_CALLBACK(&ViewRecord::on_process_gone), this);
  user_message_signal_ = g_signal_connect(view_, "user-message-received",
                                          G_CALLBACK(&ViewRecord::on_user_message), this);
  return true;
}

void ViewRecord::note_frame(std::string_view token, std::string_view origin, bool top) {
  auto it = frames_.find(token);
  if (it == frames_.end()) {
    // Room is made only for a new token; a known one is updated in place even when the table is
    // full. With 1024 frames kept, a new token evicts one and the size stays at 1024.
    if (frames_.size() >= kMaxKnownFrames) {
      frames_.erase(std::min_element(
          frames_.begin(), frames_.end(),
          [](const auto& a, const auto& b) { return a.second.last_heard < b.second.last_heard; }));
    }
    it = frames_.emplace(std::string(token), KnownFrame{}).first;
  }
  // A document's relay always tells the same; the frame is kept as last told.
  it->second.origin.assign(origin);
  it->second.top = top;
  // Each call takes a fresh number, so no two frames tie when the oldest is sought.
  it->second.last_heard = ++heard_;
}

void ViewRecord::forget_frame(std::string_view token) {
  auto it = frames_.find(token);
  if (it != frames_.end()) frames_.erase(it);
}

const KnownFrame* ViewRecord::frame(std::string_view token) const {
  // The pointer leads into the map and lasts until that frame is forgotten, evicted or cleared
  // with the process.
  auto it = frames_.find(token);
  return it == frames_.end() ? nullptr : &it->second;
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
  // TRUE ends the signal's emission, which leaves the reply to the listener.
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

void ViewRecord::on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                 gpointer data) {
  (void)view, (void)reason;
  auto* record = static_cast<ViewRecord*>(data);
  record->frames_.clear();
  record->listener_->on_web_process_gone(*record);
}

gboolean ViewRecord::on_user_message(WebKitWebView* view, WebKitUserMessage* message,
                                     gpointer data) {
  (void)view;
  auto* record = static_cast<ViewRecord*>(data);
  return record->listener_->on_user_message(*record, message) ? TRUE : FALSE;
}

}  // namespace shell::detail
