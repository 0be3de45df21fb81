#include "update/exit_timer.hpp"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace vimel {
namespace {

void sleep_fully(std::chrono::milliseconds delay) {
  timespec remaining{static_cast<time_t>(delay.count() / 1000),
                     static_cast<long>(delay.count() % 1000) * 1000000L};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace

void exit_after(const shell::AppHandle& app, std::chrono::milliseconds delay) {
  sleep_fully(delay);
  if (app.request_exit(0)) return;
  // The loop is gone: nothing else will end the process. _exit rather than exit: the main
  // thread may still be running its own teardown, which static destructors would race.
  app.cleanup_before_exit();
  std::fflush(nullptr);
  ::_exit(0);
}

ExitTimer::ExitTimer(shell::AppHandle app, std::chrono::milliseconds delay)
    : shared_(std::make_shared<Shared>()) {
  std::thread([shared = shared_, app = std::move(app), delay] {
    {
      std::unique_lock lock(shared->mutex);
      shared->decided_cv.wait(lock, [&] { return shared->decision != Shared::Decision::kPending; });
      if (shared->decision == Shared::Decision::kCancel) return;
    }
    exit_after(app, delay);
  }).detach();
}

ExitTimer::~ExitTimer() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->decision == Shared::Decision::kPending) {
    shared_->decision = Shared::Decision::kCancel;
    shared_->decided_cv.notify_all();
  }
}

void ExitTimer::arm() {
  std::lock_guard lock(shared_->mutex);
  shared_->decision = Shared::Decision::kExit;
  shared_->decided_cv.notify_all();
}

}  // namespace vimel
