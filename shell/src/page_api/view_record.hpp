// What the page API keeps for one web view: the signals it connected there, the count of the
// view's top-level documents that late answers are checked against, and the frames whose relays
// introduced themselves.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "page_api/replies.hpp"
#include "shell/app_handle.hpp"
#include "shell/window.hpp"

namespace shell::detail {

class ViewRecord;

// Who hears what a web view's record connected to.
class ViewListener {
 public:
  virtual ~ViewListener() = default;
  // A message of the relay, through the script message handler of its world.
  virtual void on_relay_message(ViewRecord& record, JSCValue* message,
                                WebKitScriptMessageReply* reply) = 0;
  // Another top-level document was committed in the view.
  virtual void on_new_document(ViewRecord& record) = 0;
  // The view's web process ended: every document of the view has gone with it.
  virtual void on_web_process_gone(ViewRecord& record) = 0;
  // A message from the shell's web-process extension in the view's web process; true when it
  // was answered.
  virtual bool on_user_message(ViewRecord& record, WebKitUserMessage* message) {
    (void)record;
    (void)message;
    return false;
  }
};

// A document's frame as its relay told it, through the message handler that only the relay's
// world can reach: the frame's origin and whether it is the view's top-level frame.
struct KnownFrame {
  std::string origin;
  bool top = false;
  std::uint64_t last_heard = 0;  // when the relay last spoke, in the record's own count
};

class ViewRecord {
 public:
  ViewRecord(WebKitWebView* view, WebKitUserContentManager* content, const WebView& handle);
  // Disconnects what connect() connected; late answers for the view's documents are dropped
  // from then on.
  ~ViewRecord();
  ViewRecord(const ViewRecord&) = delete;
  ViewRecord& operator=(const ViewRecord&) = delete;

  // Registers the relay's message handler on the view's content manager and connects it and
  // the view's loads to `listener`. False when the content manager already has the handler
  // (it is shared with another web view): then nothing is connected.
  bool connect(ViewListener& listener);

  WebKitWebView* view() const { return view_; }
  const WebView& handle() const { return handle_; }
  std::uint64_t id() const { return handle_.id(); }
  // The view's window, from the application's one table of windows.
  Window window(const AppHandle& app) const;

  // The document ticket of a call made now (see DocumentTicket).
  DocumentTicket ticket() const { return DocumentTicket(documents_); }

  // The relay of document `token` spoke, from a frame of `origin` (top: the top-level frame).
  // At most kMaxKnownFrames are kept; the one heard from longest ago goes first.
  void note_frame(std::string_view token, std::string_view origin, bool top);
  // The document `token` has gone.
  void forget_frame(std::string_view token);
  // The frame of document `token`, as its relay told it; null when no relay of this view said
  // it holds that token.
  const KnownFrame* frame(std::string_view token) const;
  static constexpr std::size_t kMaxKnownFrames = 1024;

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              gpointer data);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  WebView handle_;
  ViewListener* listener_ = nullptr;
  gulong message_signal_ = 0;
  gulong load_signal_ = 0;
  gulong process_signal_ = 0;
  gulong user_message_signal_ = 0;
  // Counts the view's top-level documents; replies carry the count of their call.
  std::shared_ptr<std::uint64_t> documents_ = std::make_shared<std::uint64_t>(0);
  std::map<std::string, KnownFrame, std::less<>> frames_;
  std::uint64_t heard_ = 0;
};

}  // namespace shell::detail
