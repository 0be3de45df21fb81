// The shell's built-in page interfaces, one file each, and their registry as the page API hands
// it to the call router.
#pragma once

#include "calls/interface.hpp"

namespace shell::detail {

const Interface& app_interface();
const Interface& event_interface();
const Interface& path_interface();
const Interface& window_interface();
const Interface& webview_interface();
const Interface& image_interface();
const Interface& menu_interface();
const Interface& resources_interface();

// Every built-in interface of the shell.
InterfaceRegistry builtin_interfaces();

}  // namespace shell::detail
