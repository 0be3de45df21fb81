/*
 * Maps full command names to handlers: add joins "app" and "shell_version" into
 * "app.shell_version", the key that find looks up.
 */
#include "calls/interface.hpp"

#include <utility>

namespace shell::detail {

void InterfaceRegistry::add(const Interface& interface) {
  for (const Operation& operation : interface.operations) {
    std::string command(interface.name);
    command.push_back('.');
    command.append(operation.name);
    // A later operation with the same full name replaces the earlier handler.
    handlers_.insert_or_assign(std::move(command), operation.handler);
  }
}

BuiltinHandler InterfaceRegistry::find(std::string_view command) const {
  auto it = handlers_.find(std::string(command));
  return it == handlers_.end() ? nullptr : it->second;
}

std::vector<std::string> InterfaceRegistry::served_commands() const {
  std::vector<std::string> commands;
  commands.reserve(handlers_.size());
  // The order is the hash map's, hence unspecified.
  for (const auto& [command, handler] : handlers_) commands.push_back(command);
  return commands;
}

}  // namespace shell::detail
