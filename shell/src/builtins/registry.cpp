#include "builtins/registry.hpp"

namespace shell::detail {

InterfaceRegistry builtin_interfaces() {
  InterfaceRegistry registry;
  for (const Interface* interface :
       {&app_interface(), &event_interface(), &window_interface(), &webview_interface(),
        &path_interface(), &image_interface(), &menu_interface(), &resources_interface()})
    registry.add(*interface);
  return registry;
}

}  // namespace shell::detail
