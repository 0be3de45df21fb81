// Internal: downloads of the windows that manage their own (DesktopBehaviour::managed_downloads):
// which may happen, where they are saved, and the bar over the page that tells the user.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "app_impl.hpp"

namespace shell::detail {

// Once, on the web context: every download of the application passes here first. Downloads of
// web views whose window does not manage them are left to the engine.
void watch_downloads(App::Impl& app);

// The widget the window holds: the web view itself, or, when the window manages its downloads,
// an overlay of the web view and its download bar. `address` is the window's first page.
GtkWidget* add_download_bar(App::Impl& app, WebKitWebView* view, const WebView& handle,
                            const WindowDescription& description, std::string_view address);

// A file name made safe to create in the download folder from what the server or page
// suggested: no path separators, control characters or invalid UTF-8, no leading dots, at most
// 200 bytes; "download" when nothing is left.
std::string clean_download_name(std::string_view suggested);

// "report.pdf" with n = 2 gives "report (2).pdf"; n = 0 gives the name itself.
std::string numbered_name(const std::string& name, int n);

}  // namespace shell::detail
