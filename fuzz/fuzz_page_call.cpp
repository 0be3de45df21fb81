// A page call as the native side receives it from a frame: origin, command literal and payload
// in, exactly one answer out. A call the policy refuses never reaches a handler or the event
// side and is answered with the refusal text.
//
// Input: "<origin>\n<command as a JSON string literal>\n<payload>"; a first byte of '#' makes
// the call come from a window with another label.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "builtins/registry.hpp"
#include "calls/call_router.hpp"
#include "invoke/json_reader.hpp"
#include "page_api_router_support.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"
#include "shell/policy.hpp"

namespace {

using shell::testing::NullBackend;
using shell::testing::RecordingBus;
using shell::testing::RecordingResponder;

shell::policy::AccessPolicy make_policy() {
  shell::policy::PolicyDescription description;
  description.catalogues.push_back(shell::policy::builtin_catalogue());
  shell::policy::Catalogue program;
  program.permissions.push_back({"allow-tts-available", {"tts_available"}, {}});
  description.catalogues.push_back(program);
  shell::policy::AccessRule rule;
  rule.identifier = "main";
  rule.windows = {"main"};
  rule.local_pages = shell::policy::LocalPages::kAdmitted;
  rule.remote_pages = {"https://panel.vimel.test", "https://*.vimel.test"};
  rule.permissions = {"shell:default", "allow-tts-available"};
  description.rules.push_back(rule);
  auto policy = shell::policy::AccessPolicy::resolve(description);
  if (!policy) std::abort();
  return std::move(*policy);
}

struct World {
  int handled = 0;
  shell::testing::MainQueue main_queue;
  shell::AppHandle app{std::make_shared<NullBackend>()};
  shell::detail::CallRouter router{make_policy(),
                                   [this](shell::Invocation& call) {
                                     ++handled;
                                     if (call.command != "tts_available") return false;
                                     call.reply.resolve("true");
                                     return true;
                                   },
                                   shell::detail::AppInfo{"n", "1.0.0", "i"},
                                   "vimel://localhost",
                                   main_queue.pool(),
                                   shell::detail::builtin_interfaces()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view window = "main";
  if (!input.empty() && input.front() == '#') {
    window = "other";
    input.remove_prefix(1);
  }
  std::size_t first = input.find('\n');
  if (first == std::string_view::npos) return 0;
  std::size_t second = input.find('\n', first + 1);
  if (second == std::string_view::npos) return 0;
  std::string origin(input.substr(0, first));
  std::string command =
      shell::detail::decode_json_string(input.substr(first + 1, second - first - 1));
  std::string payload(input.substr(second + 1));

  shell::detail::Caller caller{origin, shell::Window(std::string(window)),
                               shell::WebView(std::string(window)), true, "token"};
  RecordingResponder responder;
  RecordingBus bus;
  int handled_before = world.handled;
  std::string name = command;
  shell::testing::decide_and_route(world.router, caller, std::move(command),
                                   shell::Payload::json(std::move(payload)), world.app, bus,
                                   responder.reply(name));
  if (responder.answers != 1) std::abort();
  // Pages that no grant can admit, told apart without the policy: plain ASCII origins (no
  // percent escapes, nothing the host parser could map onto other letters) that do not even
  // mention the domain. Others may or may not be admitted; only the answer count is checked.
  bool surely_foreign = true;
  std::string lowered;
  for (char c : origin) {
    if (c < 0x21 || c > 0x7e || c == '%') surely_foreign = false;
    lowered.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (lowered.find("vimel") != std::string::npos) surely_foreign = false;
  if (window != "main" || surely_foreign || origin == "null" || origin.empty()) {
    // Refused, whatever the name: nothing ran.
    if (responder.text != shell::policy::refusal_text(name)) std::abort();
    if (world.handled != handled_before || !bus.log.empty()) std::abort();
  }
  return 0;
}
