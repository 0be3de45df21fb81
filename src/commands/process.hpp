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
};

enum class EndKind {
  kExited,     // ended by itself; `status` is its exit status
  kSignalled,  // ended by a signal; `status` is the signal number
  kOverran,    // did not end within the limit; it was killed and reaped; `status` is 0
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

}  // namespace vimel::process
