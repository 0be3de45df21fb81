// Stand-ins for the page-call router's tests and fuzz target: an application backend that does
// nothing, a responder that keeps its answers, and an event bus that writes down what it was
// asked to do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_router.hpp"
#include "calls/worker_pool.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"

namespace shell::testing {

class NullBackend : public AppHandle::Backend {
 public:
  bool emit(std::string_view, std::string_view) override { return true; }
  bool request_exit(int) override { return true; }
  void cleanup_before_exit() override {}
  StateRegistry& state() override { return registry; }
  StateRegistry registry;
};

// Keeps the answers of the replies it hands out; it must outlive them.
class RecordingResponder {
 public:
  int answers = 0;
  bool resolved = false;
  std::string text;

  Reply reply(std::string command = "") {
    return Reply(std::make_unique<Channel>(*this), std::move(command));
  }

 private:
  class Channel final : public Reply::Channel {
   public:
    explicit Channel(RecordingResponder& owner) : owner_(owner) {}
    void resolve(std::string json) override { owner_.keep(true, std::move(json)); }
    void reject(std::string error) override { owner_.keep(false, std::move(error)); }

   private:
    RecordingResponder& owner_;
  };
  void keep(bool fulfilled, std::string answer) {
    ++answers;
    resolved = fulfilled;
    text = std::move(answer);
  }
};

// The main thread's queue of a test: the worker pool hands its completions here, and the test
// runs them when it likes, on its own thread.
class MainQueue {
 public:
  std::shared_ptr<detail::WorkerPool> pool() {
    return std::make_shared<detail::WorkerPool>([this](detail::Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      arrived_.notify_all();
    });
  }
  // Waits until `count` completions have arrived (or a few seconds passed), then runs them all.
  std::size_t run(std::size_t count) {
    std::vector<detail::Task> tasks;
    {
      std::unique_lock lock(mutex_);
      arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return tasks_.size() >= count; });
      tasks.swap(tasks_);
    }
    for (detail::Task& task : tasks) task();
    return tasks.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<detail::Task> tasks_;
};

// What a transport does with a call: the decision first, then the permitted call routed, or
// the refusal answered.
inline void decide_and_route(const detail::CallRouter& router, const detail::Caller& caller,
                             std::string command, Payload payload, const AppHandle& app,
                             detail::EventBus& events, Reply reply) {
  auto permit = router.permitted(std::move(command), caller);
  if (!permit) return reply.reject(std::move(permit).error());
  router.route(std::move(*permit), std::move(payload), app, events, std::move(reply));
}

class RecordingBus : public detail::EventBus {
 public:
  std::vector<std::string> log;
  Result<void> listen(const detail::Caller& caller, std::string_view event,
                      std::uint64_t id) override {
    log.push_back("listen " + std::string(caller.frame_token) + " " + std::string(event) + " " +
                  std::to_string(id));
    return {};
  }
  void unlisten(const detail::Caller& caller, std::string_view event, std::uint64_t id) override {
    log.push_back("unlisten " + std::string(caller.frame_token) + " " + std::string(event) + " " +
                  std::to_string(id));
  }
  Result<void> broadcast(std::string_view event, std::string_view payload) override {
    log.push_back("broadcast " + std::string(event) + " " + std::string(payload));
    return {};
  }
  Result<void> send_to(std::string_view target, std::string_view event,
                       std::string_view payload) override {
    log.push_back("send_to " + std::string(target) + " " + std::string(event) + " " +
                  std::string(payload));
    return {};
  }
};

}  // namespace shell::testing
