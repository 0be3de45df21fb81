// The native end of a page call, after the transport has established who is calling: the
// access decision, then the built-in interfaces or the application's command handler. No
// toolkit types here, so the decision path is tested without a display.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "calls/caller.hpp"
#include "calls/event_bus.hpp"
#include "calls/interface.hpp"
#include "shell/invoke.hpp"
#include "shell/policy.hpp"
#include "shell/result.hpp"

namespace shell::detail {

class CallRouter;

// A call that the access policy permitted: the caller and the command it was decided for. Only
// CallRouter::permitted() makes one and route() takes it, so a call runs as it was decided and
// is never decided twice. Move-only: one permit, one call.
class Permit {
 public:
  Permit(Permit&&) = default;
  Permit& operator=(Permit&&) = default;
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;

  const Caller& caller() const { return caller_; }
  const std::string& command() const { return command_; }

 private:
  friend class CallRouter;
  Permit(const Caller& caller, std::string command)
      : caller_(caller), command_(std::move(command)) {}
  Caller caller_;
  std::string command_;
};

class CallRouter {
 public:
  // `pool` serves the asynchronous built-ins; `interfaces` are the built-ins served (the page
  // API hands over every interface of the shell).
  CallRouter(policy::AccessPolicy policy, CommandHandler handler, AppInfo info,
             std::string local_origin, std::shared_ptr<WorkerPool> pool,
             InterfaceRegistry interfaces);
  CallRouter(CallRouter&&) noexcept;
  ~CallRouter();

  // The access decision, taken before anything else is done with a call (a transport reads a
  // refused call's payload not at all): the permit to route it, or the refusal text for the
  // page. The permit holds the caller as given, which must outlive it.
  Result<Permit> permitted(std::string command, const Caller& caller) const;

  // Answers the permitted call through `reply`: at once, or later when a built-in or the
  // command handler takes the reply with it.
  void route(Permit permit, Payload payload, const AppHandle& app, EventBus& events,
             Reply reply) const;

  // The resources that pages made through the built-ins (the transport releases a document's
  // when it goes).
  ResourceTable& resources() const { return *resources_; }

  // Whether the policy gives a document of `origin` (serialized, as the engine records it) any
  // rights at all in the window and web view with these labels. Opaque origins never.
  bool admits_origin(std::string_view origin, std::string_view window_label,
                     std::string_view webview_label) const;

 private:
  policy::AccessPolicy policy_;
  CommandHandler handler_;
  AppInfo info_;
  std::string local_origin_;
  std::shared_ptr<WorkerPool> pool_;
  InterfaceRegistry interfaces_;
  std::shared_ptr<ResourceTable> resources_;
  std::unordered_set<std::string> builtins_;  // every built-in the catalogue declares
  bool decide(std::string_view command, const Caller& caller) const;

  // The policy never changes while the program runs, so its answers can be kept: by command,
  // origin and labels, which are everything a decision depends on. Bounded; cleared when full.
  mutable std::unordered_map<std::string, bool> decisions_;
  mutable std::string key_;
};

}  // namespace shell::detail
