// Internal: a window's changes as events to its pages (window://resized, window://moved,
// window://focus, window://theme, window://scale): one observer of the window's changes.
#pragma once

#include <string>

#include "shell/app_handle.hpp"
#include "window_changes.hpp"

namespace shell::detail {

// Sends each event to the pages of the window `label` when its value differs from the one last
// sent (the first time: from the snapshot `changes` holds now).
void send_window_events(WindowChanges& changes, std::string label, const AppHandle& app);

}  // namespace shell::detail
