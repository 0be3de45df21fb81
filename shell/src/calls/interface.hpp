// The shape of a built-in page interface: one table of operation -> handler per interface, and
// the registry the call router looks a permitted built-in command up in. The interfaces
// themselves live in builtins/; the page API hands their registry to the router. A command
// that the catalogue declares and no interface serves is answered "command <name> not found".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calls/caller.hpp"
#include "calls/event_bus.hpp"
#include "calls/resource_table.hpp"
#include "calls/worker_pool.hpp"
#include "shell/invoke.hpp"

namespace shell::detail {

// The version of this shell library, as the built-in `app.shell_version` answers it.
inline constexpr std::string_view kShellVersion = "0.1.0";

// What the built-in interface `app` answers.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

// What built-ins may use beyond the call itself.
struct BuiltinServices {
  const AppInfo& info;
  EventBus& events;
  WorkerPool& pool;          // its threads start with the first asynchronous built-in
  ResourceTable& resources;  // what pages made: images, menus
};

// One call of a built-in: the invocation (payload, handles, and the reply to answer, now or
// later on the main thread), who made it, and the services.
struct BuiltinCall {
  const Caller& caller;
  Invocation& invocation;
  BuiltinServices& services;
};

using BuiltinHandler = void (*)(BuiltinCall& call);

struct Operation {
  std::string_view name;
  BuiltinHandler handler;
};

struct Interface {
  std::string_view name;  // the part of the command before the "."
  std::span<const Operation> operations;
};

class InterfaceRegistry {
 public:
  // Adds every operation of `interface`, served as "<interface>.<operation>".
  void add(const Interface& interface);
  // The handler of `command`, or null when no interface serves it.
  BuiltinHandler find(std::string_view command) const;
  std::vector<std::string> served_commands() const;

 private:
  std::unordered_map<std::string, BuiltinHandler> handlers_;
};

}  // namespace shell::detail
