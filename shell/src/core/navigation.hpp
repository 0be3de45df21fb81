// Internal: the top-level navigation guard and the links that leave the window (new-window
// requests, schemes the engine cannot show, the context menu, Alt+Left / Alt+Right).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "app_impl.hpp"

namespace shell::detail {

// Installs what `description.desktop` switches on of the above on the web view;
// `address` is the address the window opens. Does nothing when none of it is on.
void guard_navigation(App::Impl& app, WebKitWebView* view, const WebView& handle,
                      const WindowDescription& description, std::string_view address);

}  // namespace shell::detail
