// Built-in interface `webview`: where a web view sits in its window, its size and its label.
// Each operation takes an optional `label`; without it the calling web view is meant.
#include <optional>
#include <string>

#include "builtins/registry.hpp"
#include "builtins/window_json.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {
namespace {

std::string not_found(std::string_view label) {
  return "webview " + std::string(label) + " not found";
}

// The web view that `call` means: the one labelled `label`, or the caller's own.
Result<WebView> target(const BuiltinCall& call) {
  auto label = args::optional_string(call.invocation, "label");
  if (!label) return fail(std::move(label).error());
  if (*label) {
    if (auto view = call.invocation.app.webview(**label)) return *view;
    return fail(not_found(**label));
  }
  if (!call.caller.webview.is_open()) return fail(not_found(call.caller.webview.label()));
  return call.caller.webview;
}

void position(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto view = target(call);
  if (!view) return reply.reject(std::move(view).error());
  auto value = view->position();
  if (!value) return reply.reject(not_found(view->label()));
  reply.resolve(json::position(*value));
}

void size(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto view = target(call);
  if (!view) return reply.reject(std::move(view).error());
  auto value = view->size();
  if (!value) return reply.reject(not_found(view->label()));
  reply.resolve(json::size(*value));
}

void label(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto view = target(call);
  if (!view) return reply.reject(std::move(view).error());
  reply.resolve(json::string(view->label()));
}

constexpr Operation kOperations[] = {
    {"position", position},
    {"size", size},
    {"label", label},
};

}  // namespace

const Interface& webview_interface() {
  static constexpr Interface kInterface{"webview", kOperations};
  return kInterface;
}

}  // namespace shell::detail
