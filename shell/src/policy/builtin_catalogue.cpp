// The shell's catalogue of its built-in page interfaces.
//
// Each interface has a default set: what a trusted page may use without further thought. For
// windows and web views that is queries only (state, size, position, monitors, title, theme) and
// the maximise toggle, never creating, closing, moving or resizing; for events, listening and
// emitting; for menus and tray icons, building and changing them; for paths, the standard
// directories and string operations; for images, creating them and reading pixels and size; for
// the application, its identity; for resources, releasing them. The other commands are declared,
// so a rule could grant them one by one, but no default set includes them.
#include <string>
#include <vector>

#include "shell/policy.hpp"

namespace shell::policy {
namespace {

struct Interface {
  const char* name;
  std::vector<const char*> in_default_set;
  std::vector<const char*> outside_default_set;
};

const std::vector<Interface>& interfaces() {
  static const std::vector<Interface> kInterfaces = {
      {"app", {"name", "version", "identifier", "shell_version"}, {"show", "hide", "set_theme"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"window",
       {"scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
        "is_resizable", "is_visible", "title", "current_monitor", "primary_monitor",
        "available_monitors", "theme", "toggle_maximize"},
       {"create", "close", "destroy", "set_size", "set_min_size", "set_position", "set_title",
        "maximize", "minimize", "set_fullscreen", "start_dragging"}},
      {"webview",
       {"position", "size", "label"},
       {"create", "close", "set_size", "set_position", "navigate"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"},
       {}},
      {"image", {"from_bytes", "from_path", "rgba", "size"}, {}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "items", "get", "set_text", "set_enabled",
        "set_checked"},
       {}},
      {"resources", {"close"}, {}},
      {"tray", {"new", "set_icon", "set_menu", "set_tooltip", "set_visible", "remove"}, {}},
  };
  return kInterfaces;
}

void declare(Catalogue& catalogue, const std::string& interface_name, const char* operation,
             PermissionSet* default_set) {
  std::string command = interface_name + "." + operation;
  std::string suffix = interface_name + "-" + hyphenated(operation);
  catalogue.permissions.push_back({"allow-" + suffix, {command}, {}});
  catalogue.permissions.push_back({"deny-" + suffix, {}, {command}});
  if (default_set) default_set->members.push_back("allow-" + suffix);
}

}  // namespace

std::string hyphenated(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

Catalogue builtin_catalogue() {
  Catalogue catalogue;
  catalogue.prefix = std::string(kBuiltinPrefix);
  PermissionSet combined{"default", {}};
  for (const Interface& interface : interfaces()) {
    PermissionSet set{std::string(interface.name) + "-default", {}};
    for (const char* operation : interface.in_default_set)
      declare(catalogue, interface.name, operation, &set);
    for (const char* operation : interface.outside_default_set)
      declare(catalogue, interface.name, operation, nullptr);
    combined.members.push_back(set.name);
    catalogue.sets.push_back(std::move(set));
  }
  catalogue.sets.push_back(std::move(combined));
  return catalogue;
}

std::vector<std::string> builtin_commands() {
  std::vector<std::string> commands;
  for (const Interface& interface : interfaces()) {
    for (const char* operation : interface.in_default_set)
      commands.push_back(std::string(interface.name) + "." + operation);
    for (const char* operation : interface.outside_default_set)
      commands.push_back(std::string(interface.name) + "." + operation);
  }
  return commands;
}

}  // namespace shell::policy
