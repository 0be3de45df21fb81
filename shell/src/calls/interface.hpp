// Internal: the shell's built-in page interfaces. Each interface is one file of this folder
// with one table of operation -> handler; the call router looks a permitted built-in command up
// in the registry and hands it to its handler. A command that the catalogue declares and no
// interface serves is answered "command <name> not found".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/call_router.hpp"
#include "api/resources.hpp"
#include "api/worker_pool.hpp"
#include "shell/invoke.hpp"

namespace shell::detail {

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

// The interfaces, one file each.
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
