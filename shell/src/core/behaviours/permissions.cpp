// Permission requests (DesktopBehaviour::permission_policy). Notifications: granted to documents
// of admitted origins (the desktop's notification service shows them). Camera and microphone:
// asked of the user in a dialog that names the site, for admitted origins only. Everything else,
// and every request of another origin: denied.
//
// The engine's requests carry no origin of their own, so the document asking is taken to be the
// web view's top-level document, which the navigation guard keeps to the window's own pages.
// Frames of other origins get no rights from this: the engine itself refuses a notification
// request of a frame whose origin is not the top document's, and a cross-origin frame's camera
// and microphone unless the page delegates them (allow="camera"), before it asks us. It also
// asks for notifications only on a user's action.
#include <memory>
#include <string>

#include "behaviour.hpp"
#include "gsupport/owned.hpp"
#include "gsupport/record.hpp"
#include "i18n/text.hpp"

namespace shell::detail {
namespace {

std::string top_document_origin(const BehaviourContext& context) {
  const char* address = webkit_web_view_get_uri(context.view);
  if (address == nullptr) return "null";
  return context.document_origin(address);
}

constexpr const char* kQuestionKey = "shell-permission-question";

// What was asked, in the log's words.
const char* request_name(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return "notifications";
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return "screen";
    const bool camera = webkit_user_media_permission_is_for_video_device(media);
    const bool microphone = webkit_user_media_permission_is_for_audio_device(media);
    return camera && microphone ? "camera and microphone" : camera ? "camera" : "microphone";
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "location";
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "clipboard";
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return "device list";
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return "pointer lock";
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return "website data";
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return "media keys";
  return "other";
}

void log_decision(const BehaviourContext& context, WebKitPermissionRequest* request,
                  const std::string& origin, const char* decision) {
  log_info(context, "permission-decided",
           {{"kind", request_name(request)}, {"origin", origin}, {"decision", decision}});
}

// A question to the user, held by its dialog until it is answered; closing the dialog denies,
// and a request dropped unanswered (the window went first) is denied by the engine.
struct Question {
  Question(WebKitPermissionRequest* request, WebKitWebView* view, std::string origin)
      : request(glib::take_ref(request)), origin(std::move(origin)) {
    g_weak_ref_init(&this->view, view);
  }
  ~Question() { g_weak_ref_clear(&view); }
  Question(const Question&) = delete;
  Question& operator=(const Question&) = delete;

  glib::ObjectPtr<WebKitPermissionRequest> request;
  GWeakRef view;
  std::string origin;
};

void on_media_answer(GtkDialog* dialog, gint response, gpointer data) {
  auto& question = *static_cast<Question*>(data);
  const bool allowed = response == GTK_RESPONSE_ACCEPT;
  if (allowed)
    webkit_permission_request_allow(question.request.get());
  else
    webkit_permission_request_deny(question.request.get());
  glib::ObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(g_weak_ref_get(&question.view)));
  if (const BehaviourContext* context = view ? behaviour_context(view.get()) : nullptr)
    log_decision(*context, question.request.get(), question.origin,
                 allowed ? "allowed by the user" : "denied by the user");
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void ask_for_media(const BehaviourContext& context, WebKitUserMediaPermissionRequest* request,
                   const std::string& origin) {
  const bool camera = webkit_user_media_permission_is_for_video_device(request);
  const bool microphone = webkit_user_media_permission_is_for_audio_device(request);
  const char* question = camera && microphone
                             ? _("{origin} wants to use your camera and microphone.")
                         : camera ? _("{origin} wants to use your camera.")
                                  : _("{origin} wants to use your microphone.");
  const std::string text = i18n::fill(question, {{"origin", i18n::isolated(origin)}});
  GtkWidget* dialog = gtk_message_dialog_new(context.window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("Deny"), GTK_RESPONSE_REJECT, _("Allow"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  auto& held = glib::attach_record(
      dialog, kQuestionKey,
      std::make_unique<Question>(WEBKIT_PERMISSION_REQUEST(request), context.view, origin));
  g_signal_connect(dialog, "response", G_CALLBACK(on_media_answer), &held);
  gtk_widget_show(dialog);
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* context = static_cast<BehaviourContext*>(data);
  const std::string origin = top_document_origin(*context);
  const bool admitted = context->admitted(origin);
  if (admitted && WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
    log_decision(*context, request, origin, "allowed");
  } else if (admitted && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
             !webkit_user_media_permission_is_for_display_device(
                 WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
    ask_for_media(*context, WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request), origin);
  } else {
    webkit_permission_request_deny(request);
    log_decision(*context, request, origin, "denied");
  }
  return TRUE;
}

}  // namespace

void install_permission_policy(BehaviourContext& context) {
  g_signal_connect(context.view, "permission-request", G_CALLBACK(on_permission_request), &context);
}

}  // namespace shell::detail
