// Child processes started by program name (or path) with an argument list, never through a
// command interpreter.
//
// Every child gets exactly the three standard streams chosen here; every other descriptor of this
// process is closed in the child, whatever its close-on-exec flag says, so a child (a speech
// client, an installer that outlives us) never holds our sockets, pipes or files. Signal
// dispositions that this process ignores and its blocked-signal mask are reset in the child.
//
// Children that are not waited for are remembered and reaped by later calls of this module (and by
// reap_finished()), so finished ones do not pile up as zombies over a long session. Only children
// started here are reaped: other parts of the program keep their own children.
//
// A program can also be started from an open descriptor of its file (Invocation::image), so that
// what runs is the very file that was opened and checked, whatever its path names by then.
//
// Errors are errno values (0 is never returned as an error).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace vimel::process {

enum class Stream {
  kInherit,     // the child shares this process's stream
  kNullDevice,  // the child's stream is /dev/null
};

struct StandardStreams {
  Stream input = Stream::kInherit;
  Stream output = Stream::kInherit;
  Stream error = Stream::kInherit;
};

struct Invocation {
  // A name without "/" is looked up on the search path (PATH of this process's environment at the
  // time of the call); a name holding "/" is used as a path. Also the child's argv[0].
  std::string program;
  // The arguments after argv[0]. An argument (or program) holding a NUL character cannot be passed
  // to a program: the start fails with EINVAL and nothing is started.
  std::vector<std::string> arguments;
  StandardStreams streams;
  // When not -1: a readable descriptor of the file to run. The child gets it as descriptor 3 and
  // runs /proc/self/fd/3, so the program started is exactly the opened file; `program` is then
  // only argv[0] and is not looked up. The descriptor stays open in the started program (the
  // interpreter of a script reads the script through it); no other descriptor of ours does.
  int image = -1;
};

enum class EndKind {
  kExited,     // ended by itself; `status` is its exit status
  kSignalled,  // ended by a signal; `status` is the signal number
  kOverran,    // did not end within the limit; it was killed and reaped; `status` is 0
  kStuck,      // not started: an earlier run overran and none since has shown the program
               // ending (see WaitGuard); nothing was waited for; `status` is 0
};

struct Ending {
  EndKind kind = EndKind::kExited;
  int status = 0;

  bool succeeded() const { return kind == EndKind::kExited && status == 0; }
};

// Starts the program and waits at most `limit` for it to end. A child that overruns is killed
// (together with its process group: it runs in a group of its own, so helpers it started go too)
// and reaped before this returns. Fails only when the program could not be started.
shell::Result<Ending, int> run_and_wait(const Invocation& invocation,
                                        std::chrono::milliseconds limit);

// Starts the program and returns at once with its process id. The child is not waited for; once
// it has ended, a later call of this module reaps it.
shell::Result<pid_t, int> start(const Invocation& invocation);

// Starts the program so that it outlives this process: in a session of its own (no signal meant
// for our terminal or process group reaches it), not waited for, no handle kept. If it ends while
// this process still runs, a later call of this module reaps it.
shell::Result<void, int> start_detached(const Invocation& invocation);

// Reaps every child started by start() or start_detached() that has ended by now. Never blocks.
void reap_finished();

// How many children started by start() or start_detached() have not been reaped yet.
std::size_t unreaped_count();

// Waits for one kind of child (one program with its arguments, run again and again), so that the
// waits cannot add up when the program hangs. While the program answers, run() is run_and_wait()
// with the guard's limit. Once a run has overrun the limit, the kind counts as stuck, and run()
// waits for nothing and starts nothing in the foreground: it answers kStuck at once. The first
// run() while stuck starts one background run of the same invocation, never waited for, which
// shows whether the program answers again: when it has ended by itself (in any way), the kind
// counts as answering and that run() goes on as usual. A background run still going after the
// limit is ended (with its process group) and replaced by a fresh one at a later run().
//
// So the caller waits at most one limit per stuck spell, however many calls it makes, and at most
// one background child is alive at a time. Not thread-safe: one thread uses a guard.
class WaitGuard {
 public:
  explicit WaitGuard(std::chrono::milliseconds limit);
  // Ends a background run that is still going.
  ~WaitGuard();
  WaitGuard(const WaitGuard&) = delete;
  WaitGuard& operator=(const WaitGuard&) = delete;

  // Fails only when the program could not be started in the foreground; a background run that
  // cannot be started means nothing hangs any more, and the kind counts as answering.
  shell::Result<Ending, int> run(const Invocation& invocation);

  bool stuck() const { return stuck_; }
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  // While stuck: whether the program has shown that it answers again (starting or replacing the
  // background run as needed).
  bool answers_again(const Invocation& invocation);
  void end_background_run();

  std::chrono::milliseconds limit_;
  bool stuck_ = false;
  pid_t background_ = -1;
  std::chrono::steady_clock::time_point background_started_;
};

}  // namespace vimel::process
