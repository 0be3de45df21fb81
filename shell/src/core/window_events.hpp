// Internal: a window's changes as events to the pages (window://resized, window://moved,
// window://focus, window://theme, window://scale).
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/app_handle.hpp"

namespace shell::detail {

// Watches `window` from now until it is destroyed. Changes are collected as the toolkit
// reports them and sent once per frame at most, each event only when its value differs from
// the one last sent, so a window dragged across the screen gives one move per frame, not one
// per step of the pointer.
void watch_window_events(GtkWindow* window, std::string label, const AppHandle& app);

}  // namespace shell::detail
