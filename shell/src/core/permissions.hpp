// Internal: the answer to pages' permission requests (DesktopBehaviour::permission_policy).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "app_impl.hpp"

namespace shell::detail {

// Notifications: granted to documents of admitted origins (the desktop's notification service
// shows them). Camera and microphone: asked of the user in a dialog that names the site, for
// admitted origins only. Everything else, and every request of another origin: denied.
void apply_permission_policy(App::Impl& app, GtkWindow* window, WebKitWebView* view,
                             const WebView& handle, const WindowDescription& description,
                             std::string_view address);

}  // namespace shell::detail
