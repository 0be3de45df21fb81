// Internal: the desktop behaviour of a window around its web view that create_window switches
// on from the description's DesktopBehaviour: file drops, a web process that ended, a failed
// top-level load, the window's keys. Each is installed once per web view, on the main thread,
// before its first load; everything it keeps lives as long as the web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_impl.hpp"
#include "shell/window.hpp"

namespace shell::detail {

// Installs what `behaviour` switches on of the above for the web view of a new window.
void install_window_behaviour(App::Impl& app, GtkWindow* window, WebKitWebView* view,
                              const WebView& handle, const DesktopBehaviour& behaviour);

// Files dragged from outside become drag:// events for the pages of `view` (drops.cpp).
void install_file_drops(App::Impl& app, WebKitWebView* view, const WebView& handle);

// Reload once after the web process ended, the shell's page after a second end within a minute
// (web_process.cpp).
void install_web_process_recovery(WebKitWebView* view);

// The shell's page for a failed top-level load, retried when the network comes back
// (load_failure.cpp).
void install_load_failure_page(WebKitWebView* view);

// Reload, zoom (kept in the application's data folder) and close keys (keys.cpp).
void install_desktop_keys(App::Impl& app, GtkWindow* window, WebKitWebView* view);

}  // namespace shell::detail
