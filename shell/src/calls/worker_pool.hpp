// The shell's pool of worker threads, for the built-in interfaces that answer after work that
// must not hold the main thread. The threads start with the first piece of work; a run in
// which no asynchronous built-in is called starts none. Program commands never get here: they
// run on the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/call_error.hpp"
#include "shell/main_loop.hpp"
#include "shell/result.hpp"

namespace shell::detail {

// The pool's tasks are the main-loop hand-off's tasks.
using Task = shell::Task;

template <class R>
inline constexpr bool kIsCallResult = false;
template <class T>
inline constexpr bool kIsCallResult<CallResult<T>> = true;

class WorkerPool {
 public:
  // Hands a task to the main thread, to run there later; callable from any thread.
  using MainPoster = std::function<void(Task)>;

  explicit WorkerPool(MainPoster to_main, unsigned threads = 2)
      : to_main_(std::move(to_main)), thread_count_(threads == 0 ? 1 : threads) {}
  // Lets the work in hand finish, then stops the threads. Work not yet begun is dropped, and
  // with it what it owned (a reply dropped that way rejects its call).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `work` on a worker thread, then `done` on the main thread with the CallResult<T> that
  // `work` returned: work reports its failures in its result. An exception that escapes it all
  // the same (an allocation that failed, say) becomes an internal error with the exception's
  // text, so that the call is still answered and the worker thread lives on.
  template <class Work, class Done>
  void run(Work work, Done done) {
    using Outcome = decltype(work());
    static_assert(kIsCallResult<Outcome>, "work on the pool returns a CallResult");
    submit(Task([work = std::move(work), done = std::move(done), to_main = to_main_]() mutable {
      Outcome outcome = [&]() -> Outcome {
        try {
          return work();
        } catch (const std::exception& failure) {
          return fail(CallError::internal(failure.what()));
        } catch (...) {
          return fail(CallError::internal("the work failed"));
        }
      }();
      to_main(Task([done = std::move(done), outcome = std::move(outcome)]() mutable {
        done(std::move(outcome));
      }));
    }));
  }

  bool started() const;

 private:
  void submit(Task task);
  void serve();

  MainPoster to_main_;
  unsigned thread_count_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace shell::detail
