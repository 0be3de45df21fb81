// Hands work to the main thread, the one the event loop runs on.
#pragma once

#include <memory>
#include <utility>

namespace shell {

// A callable run once, that may own what cannot be copied (a reply, say).
class Task {
 public:
  Task() = default;
  template <class F>
  Task(F f) : body_(std::make_unique<Body<F>>(std::move(f))) {}
  void operator()() {
    auto body = std::move(body_);
    if (body) body->run();
  }
  explicit operator bool() const { return body_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Body final : Base {
    explicit Body(F f) : f(std::move(f)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> body_;
};

// Runs `task` on the main thread: at once when called there inside the loop, else when the loop
// next dispatches. May be called from any thread.
void post_to_main(Task task);

}  // namespace shell
