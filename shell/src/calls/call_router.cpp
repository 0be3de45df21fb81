#include "calls/call_router.hpp"

#include <utility>

#include "calls/resource_table.hpp"
#include "calls/worker_pool.hpp"

namespace shell::detail {

CallRouter::CallRouter(policy::AccessPolicy policy, CommandHandler handler, AppInfo info,
                       std::string local_origin, std::shared_ptr<WorkerPool> pool,
                       InterfaceRegistry interfaces)
    : policy_(std::move(policy)),
      handler_(std::move(handler)),
      info_(std::move(info)),
      local_origin_(std::move(local_origin)),
      pool_(std::move(pool)),
      interfaces_(std::move(interfaces)),
      resources_(std::make_shared<ResourceTable>()) {
  for (std::string& name : policy::builtin_commands()) builtins_.insert(std::move(name));
}

CallRouter::CallRouter(CallRouter&&) noexcept = default;
CallRouter::~CallRouter() = default;

Result<Permit> CallRouter::permitted(std::string command, const Caller& caller) const {
  if (!decide(command, caller)) return fail(policy::refusal_text(command));
  return Permit(caller, std::move(command));
}

void CallRouter::route(Permit permit, Payload payload, const AppHandle& app, EventBus& events,
                       Reply reply) const {
  const Caller& caller = permit.caller_;
  Invocation call{std::move(permit.command_),
                  std::move(payload),
                  app,
                  caller.window,
                  caller.webview,
                  std::move(reply)};
  if (builtins_.contains(call.command)) {
    // A declared built-in that no interface serves is not found.
    BuiltinHandler handler = interfaces_.find(call.command);
    if (handler == nullptr) {
      call.reply.reject(messages::command_not_found(call.command));
      return;
    }
    BuiltinServices services{info_, events, *pool_, *resources_};
    BuiltinCall builtin{caller, call, services};
    handler(builtin);
    return;
  }
  if (!handler_ || !handler_(call)) {
    call.reply.reject(messages::command_not_found(call.command));
  }
  // A handler that claimed the call and neither answered nor kept the reply: the reply goes
  // with `call`, and rejects the call as not answered.
}

bool CallRouter::decide(std::string_view command, const Caller& caller) const {
  constexpr std::size_t kMaxDecisions = 1024;
  // Origin and labels never hold a NUL, so with the command last the key splits one way only.
  key_.clear();
  for (std::string_view part : {caller.origin, std::string_view(caller.window.label()),
                                std::string_view(caller.webview.label())}) {
    key_.append(part);
    key_.push_back('\0');
  }
  key_.append(command);
  if (auto it = decisions_.find(key_); it != decisions_.end()) return it->second;

  // A frame without an origin of its own ("null": sandboxed or data: documents) has no page
  // context and is refused like any page that no grant admits.
  bool allowed = false;
  if (auto page = policy::PageContext::from_origin(caller.origin, local_origin_)) {
    allowed = policy_.decide(command, caller.window.label(), caller.webview.label(), *page).ok();
  }
  if (decisions_.size() >= kMaxDecisions) decisions_.clear();
  decisions_.emplace(key_, allowed);
  return allowed;
}

bool CallRouter::admits_origin(std::string_view origin, std::string_view window_label,
                               std::string_view webview_label) const {
  auto page = policy::PageContext::from_origin(origin, local_origin_);
  return page.ok() && policy_.admits_page(window_label, webview_label, *page);
}

}  // namespace shell::detail
