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
#include <string>

#include "behaviour.hpp"

namespace shell::detail {
namespace {

std::string top_document_origin(const BehaviourContext& context) {
  const char* address = webkit_web_view_get_uri(context.view);
  if (address == nullptr) return "null";
  return context.document_origin(address);
}

constexpr const char* kRequestKey = "shell-permission-request";

void on_media_answer(GtkDialog* dialog, gint response, gpointer) {
  auto* request =
      static_cast<WebKitPermissionRequest*>(g_object_get_data(G_OBJECT(dialog), kRequestKey));
  if (response == GTK_RESPONSE_ACCEPT)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void ask_for_media(GtkWindow* window, WebKitUserMediaPermissionRequest* request,
                   const std::string& origin) {
  const bool camera = webkit_user_media_permission_is_for_video_device(request);
  const bool microphone = webkit_user_media_permission_is_for_audio_device(request);
  const char* what = camera && microphone ? "your camera and microphone"
                     : camera             ? "your camera"
                                          : "your microphone";
  GtkWidget* dialog =
      gtk_message_dialog_new(window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                             "%s wants to use %s.", origin.c_str(), what);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Deny", GTK_RESPONSE_REJECT, "Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // The dialog holds the request until it is answered; closing it denies, and a request
  // dropped unanswered (the window went first) is denied by the engine.
  g_object_set_data_full(G_OBJECT(dialog), kRequestKey, g_object_ref(request), g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(on_media_answer), nullptr);
  gtk_widget_show(dialog);
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* context = static_cast<BehaviourContext*>(data);
  const std::string origin = top_document_origin(*context);
  const bool admitted = context->admitted(origin);
  if (admitted && WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else if (admitted && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
             !webkit_user_media_permission_is_for_display_device(
                 WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
    ask_for_media(context->window, WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request), origin);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

void install_permission_policy(BehaviourContext& context) {
  g_signal_connect(context.view, "permission-request", G_CALLBACK(on_permission_request), &context);
}

}  // namespace shell::detail
