// The program's end after a successful installer hand-off, a short while after the page got its
// answer, so that the installer can replace the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "shell/app_handle.hpp"

namespace vimel {

inline constexpr std::chrono::milliseconds kExitDelay{900};

// Sleeps `delay` (resuming after interruptions), then asks the application to exit with status
// 0; when the event loop is already gone, runs the shell's clean-up and ends the process.
void exit_after(const shell::AppHandle& app, std::chrono::milliseconds delay);

// A detached exit thread made ready before the installer starts, so that nothing can fail once
// it has started: arm() lets it run exit_after(); dropping the timer unarmed lets the thread end
// without exiting.
class ExitTimer {
 public:
  // Throws std::system_error when no thread can be started.
  ExitTimer(shell::AppHandle app, std::chrono::milliseconds delay);
  ~ExitTimer();
  ExitTimer(const ExitTimer&) = delete;
  ExitTimer& operator=(const ExitTimer&) = delete;

  void arm();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable decided_cv;
    enum class Decision { kPending, kExit, kCancel } decision = Decision::kPending;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace vimel
