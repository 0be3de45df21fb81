// Built-in interface `webview`: where a web view sits in its window, its size and its label.
// Each operation takes an optional `label`; without it the calling web view is meant.
#include <optional>
#include <string>

#include "builtins/registry.hpp"
#include "builtins/window_json.hpp"
#include "shell/call_error.hpp"
#include "shell/command_args.hpp"
#include "shell/json_writer.hpp"

namespace shell::detail {
namespace {

CallError not_found(std::string_view label) {
  return CallError::not_found("webview " + std::string(label) + " not found");
}

// The web view that `call` means: the one labelled `label`, or the caller's own.
CallResult<WebView> target(const BuiltinCall& call) {
  auto label = argument(args::optional_string(call.invocation, "label"));
  if (!label) return fail(std::move(label).error());
  if (*label) {
    if (auto view = call.invocation.app.webview(**label)) return *view;
    return fail(not_found(**label));
  }
  if (!call.caller.webview.is_open()) return fail(not_found(call.caller.webview.label()));
  return call.caller.webview;
}

// One query of the web view's handle, answered as JSON.
template <auto Query>
void answer(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto view = target(call);
  if (!view) return reply.reject(std::move(view).error());
  auto value = ((*view).*Query)();
  if (!value) return reply.reject(not_found(view->label()));
  reply.resolve(json_text(*value));
}

void label(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto view = target(call);
  if (!view) return reply.reject(std::move(view).error());
  reply.resolve(json::string(view->label()));
}

constexpr Operation kOperations[] = {
    {"position", answer<&WebView::position>},
    {"size", answer<&WebView::size>},
    {"label", label},
};

}  // namespace

const Interface& webview_interface() {
  static constexpr Interface kInterface{"webview", kOperations};
  return kInterface;
}

}  // namespace shell::detail
