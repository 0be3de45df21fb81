// Stand-ins for the page-call router's tests and fuzz target: an application backend that does
// nothing, a responder that keeps its answers, and an event bus that writes down what it was
// asked to do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "call_router.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"

namespace shell::testing {

// Swallows or records what a router under test hands out, so a test can inspect the outcome
// without a real shell. The backend reports success for emits and exits and lends its own registry
// by reference, so that reference must not outlive the backend. The responder and the bus keep
// results in public fields.
class NullBackend : public AppHandle::Backend {
 public:
  bool emit(std::string_view, std::string_view) override { return true; }
  bool request_exit(int) override { return true; }
  void cleanup_before_exit() override {}
  StateRegistry& state() override { return registry; }
  StateRegistry registry;
};

class RecordingResponder : public Responder {
 public:
  // Counts resolves and rejects together, so a second delivery shows as 2. While this is 0, a
  // false resolved flag does not mean a rejection.
  int answers = 0;
  bool resolved = false;
  std::string text;

 private:
  void deliver_resolve(std::string json) override {
    ++answers;
    resolved = true;
    text = std::move(json);
  }
  void deliver_reject(std::string error) override {
    ++answers;
    resolved = false;
    text = std::move(error);
  }
};

class RecordingBus : public detail::EventBus {
 public:
  // One entry per call, in call order, parts joined by single spaces with nothing escaped: token
  // f, event e and id 7 give "listen f e 7".
  std::vector<std::string> log;
  void listen(const detail::Caller& caller, std::string_view event, std::uint64_t id) override {
    log.push_back("listen " + std::string(caller.frame_token) + " " + std::string(event) + " " +
                  std::to_string(id));
  }
  void unlisten(const detail::Caller& caller, std::string_view event, std::uint64_t id) override {
    log.push_back("unlisten " + std::string(caller.frame_token) + " " + std::string(event) + " " +
                  std::to_string(id));
  }
  void broadcast(std::string_view event, std::string_view payload) override {
    log.push_back("broadcast " + std::string(event) + " " + std::string(payload));
  }
  void send_to(std::string_view target, std::string_view event, std::string_view payload) override {
    log.push_back("send_to " + std::string(target) + " " + std::string(event) + " " +
                  std::string(payload));
  }
};

}  // namespace shell::testing
