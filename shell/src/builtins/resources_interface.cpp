// Built-in interface `resources`: releasing a resource (an image, a menu) of the calling
// document before the document goes.
#include "builtins/registry.hpp"
#include "calls/resource_table.hpp"
#include "shell/call_error.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {
namespace {

void close(BuiltinCall& call) {
  auto rid = argument(required_rid(call.invocation));
  if (!rid) return call.invocation.reply.reject(std::move(rid).error());
  ResourceTable& resources = call.services.resources;
  if (!resources.close(resources.owner(call.caller), *rid))
    return call.invocation.reply.reject(CallError::not_found(ResourceTable::not_found(*rid)));
  call.invocation.reply.resolve(json::null());
}

constexpr Operation kOperations[] = {
    {"close", close},
};

}  // namespace

const Interface& resources_interface() {
  static constexpr Interface kInterface{"resources", kOperations};
  return kInterface;
}

}  // namespace shell::detail
