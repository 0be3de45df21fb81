// The native end of a page call, after the transport has established who is calling: the
// access decision, then the built-in interfaces or the application's command handler. No
// toolkit types here, so the decision path is tested without a display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "shell/invoke.hpp"
#include "shell/policy.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace shell::detail {

class InterfaceRegistry;
class WorkerPool;
class ResourceTable;

// The version of this shell library, as the built-in `app.shell_version` answers it.
inline constexpr std::string_view kShellVersion = "0.1.0";

// Where a call came from, as the transport knows it (never as the page says).
struct Caller {
  std::string_view origin;  // serialized origin of the calling frame, as the engine records it
  Window window;            // the calling web view's window
  WebView webview;          // the calling web view
  bool top_frame = false;   // the call came from the view's top-level frame
  // Identifies the calling document's event channel; empty when the transport carries none
  // (then event.listen and event.unlisten are refused).
  std::string_view frame_token;
};

// The event side of the built-in interface `event`: listener bookkeeping and delivery of what
// pages emit. Each may refuse with the text for the page (a bound reached, a reserved name).
class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual Result<void> listen(const Caller& caller, std::string_view event,
                              std::uint64_t handler) = 0;
  virtual void unlisten(const Caller& caller, std::string_view event, std::uint64_t handler) = 0;
  // Delivers to every listener of `event` in every web view.
  virtual Result<void> broadcast(std::string_view event, std::string_view json_payload) = 0;
  // Delivers to the listeners of `event` in the web views of windows labelled `target`.
  virtual Result<void> send_to(std::string_view target, std::string_view event,
                               std::string_view json_payload) = 0;
};

// The text of a JSON string literal (as JSON.stringify writes one), in UTF-8; an escaped lone
// surrogate becomes U+FFFD, as the engine's own UTF-8 conversion does. Anything that is not a
// well-formed literal comes back unchanged, quotes and all, so it never equals a declared name.
std::string decode_json_string(std::string_view literal);

// Whether `name` is an acceptable event name: 1 to 256 of ASCII letters, digits and "-/:_.".
bool valid_event_name(std::string_view name);

// What the built-in interface `app` answers.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

class CallRouter {
 public:
  // `pool` serves the asynchronous built-ins; `interfaces` are the built-ins served (every
  // interface of the shell unless a test says otherwise).
  CallRouter(policy::AccessPolicy policy, CommandHandler handler, AppInfo info,
             std::string local_origin, std::shared_ptr<WorkerPool> pool);
  CallRouter(policy::AccessPolicy policy, CommandHandler handler, AppInfo info,
             std::string local_origin, std::shared_ptr<WorkerPool> pool,
             std::unique_ptr<InterfaceRegistry> interfaces);
  CallRouter(CallRouter&&) noexcept;
  ~CallRouter();

  // Decides the call and answers it through `reply`: at once, or later when a built-in or the
  // command handler takes the reply with it.
  void route(const Caller& caller, std::string command, Payload payload, const AppHandle& app,
             EventBus& events, Reply reply) const;

  // The access decision of route() on its own, for a transport that should not even read a
  // refused call's payload.
  bool permitted(std::string_view command, const Caller& caller) const;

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
  std::unique_ptr<InterfaceRegistry> interfaces_;
  std::shared_ptr<ResourceTable> resources_;
  std::unordered_set<std::string> builtins_;  // every built-in the catalogue declares
  // The policy never changes while the program runs, so its answers can be kept: by command,
  // origin and labels, which are everything a decision depends on. Bounded; cleared when full.
  mutable std::unordered_map<std::string, bool> decisions_;
  mutable std::string key_;
};

}  // namespace shell::detail
