// Internal: what the toolkit, the X server and the window manager say of a window now: where it
// is and how large, in physical pixels, its state, the monitors and the theme. Read each time it
// is asked, never kept.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/window.hpp"

namespace shell::detail {

// The window's content area and its frame.
struct Placement {
  Position inner_position;
  Size inner_size;
  Position outer_position;
  Size outer_size;
};

// The X server's own numbers where there is one (exact in physical pixels), the toolkit's
// otherwise.
Placement window_placement(GtkWindow* window);

bool window_is_fullscreen(GtkWindow* window);
bool window_is_minimized(GtkWindow* window);
bool window_is_maximized(GtkWindow* window);
bool window_is_focused(GtkWindow* window);
int window_scale_factor(GtkWindow* window);
Theme window_theme(GtkWindow* window);

// The monitor that shows most of the window, the primary one, and all of them.
std::optional<Monitor> window_current_monitor(GtkWindow* window);
std::optional<Monitor> window_primary_monitor(GtkWindow* window);
std::vector<Monitor> window_monitors(GtkWindow* window);

// Where `widget` sits inside its toplevel's content area, and its size.
Position widget_position_in_window(GtkWidget* view);
Size widget_size(GtkWidget* view);

}  // namespace shell::detail
