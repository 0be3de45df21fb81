// Built-in interface `app`: the application's identity and the shell's version.
#include "builtins/registry.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {
namespace {

// Reads no arguments, so whatever the call carries is ignored.
void name(BuiltinCall& call) {
  call.invocation.reply.resolve(json::string(call.services.info.name));
}

void version(BuiltinCall& call) {
  call.invocation.reply.resolve(json::string(call.services.info.version));
}

void identifier(BuiltinCall& call) {
  call.invocation.reply.resolve(json::string(call.services.info.identifier));
}

// Does not use `call.services.info`, so the answer is independent of the application's own
// version.
void shell_version(BuiltinCall& call) {
  call.invocation.reply.resolve(json::string(kShellVersion));
}

// The handlers have internal linkage, so this table is their only way out of the file.
constexpr Operation kOperations[] = {
    {"name", name},
    {"version", version},
    {"identifier", identifier},
    {"shell_version", shell_version},
};

}  // namespace

// Static storage keeps the returned reference valid after the return.
const Interface& app_interface() {
  static constexpr Interface kInterface{"app", kOperations};
  return kInterface;
}

}  // namespace shell::detail
