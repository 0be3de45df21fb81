#include "commands/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

extern char** environ;

namespace vimel::process {

namespace {

// Where a program started from a descriptor finds its file in the child.
constexpr int kImageDescriptor = STDERR_FILENO + 1;
constexpr const char* kImagePath = "/proc/self/fd/3";
static_assert(kImageDescriptor == 3, "kImagePath names kImageDescriptor");

// Children started without waiting, still to be reaped. Private to this module: the callers
// (command bodies) hold no state between calls, and only the children we started may be reaped
// here (a wildcard wait would steal other parts' children).
struct PendingChildren {
  std::mutex lock;
  std::vector<pid_t> pids;
};

PendingChildren& pending_children() {
  static PendingChildren children;
  return children;
}

void remember(pid_t pid) {
  PendingChildren& children = pending_children();
  std::lock_guard<std::mutex> guard(children.lock);
  children.pids.push_back(pid);
}

class FileActions {
 public:
  FileActions() { error_ = posix_spawn_file_actions_init(&actions_); }
  ~FileActions() {
    if (error_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // `image`: -1, or a descriptor to hand to the child as kImageDescriptor.
  int set_up(const StandardStreams& streams, int image) {
    if (error_ != 0) return error_;
    // First, while `image` still names what it names here (it could be one of the standard
    // descriptors of a process that closed them). dup2 clears close-on-exec on the copy.
    if (image >= 0) {
      if (int e = posix_spawn_file_actions_adddup2(&actions_, image, kImageDescriptor)) return e;
    }
    if (int e = null_device(STDIN_FILENO, streams.input, O_RDONLY)) return e;
    if (int e = null_device(STDOUT_FILENO, streams.output, O_WRONLY)) return e;
    if (int e = null_device(STDERR_FILENO, streams.error, O_WRONLY)) return e;
    // Everything above the standard streams (and the image), close-on-exec or not.
    const int first_closed = image >= 0 ? kImageDescriptor + 1 : STDERR_FILENO + 1;
    return posix_spawn_file_actions_addclosefrom_np(&actions_, first_closed);
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  int null_device(int fd, Stream stream, int flags) {
    if (stream == Stream::kInherit) return 0;
    return posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0);
  }

  posix_spawn_file_actions_t actions_;
  int error_ = 0;
};

enum class Grouping { kSameGroup, kOwnGroup, kOwnSession };

class Attributes {
 public:
  Attributes() { error_ = posix_spawnattr_init(&attributes_); }
  ~Attributes() {
    if (error_ == 0) posix_spawnattr_destroy(&attributes_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  int set_up(Grouping grouping) {
    if (error_ != 0) return error_;
    // A child starts with no signal blocked and default dispositions, whatever the toolkit has
    // set up in this process (an ignored SIGPIPE, for instance, would otherwise be inherited).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (grouping == Grouping::kOwnGroup) flags |= POSIX_SPAWN_SETPGROUP;
    if (grouping == Grouping::kOwnSession) flags |= POSIX_SPAWN_SETSID;
    if (int e = posix_spawnattr_setsigmask(&attributes_, &none)) return e;
    if (int e = posix_spawnattr_setsigdefault(&attributes_, &all)) return e;
    if (grouping == Grouping::kOwnGroup) {
      if (int e = posix_spawnattr_setpgroup(&attributes_, 0)) return e;
    }
    return posix_spawnattr_setflags(&attributes_, flags);
  }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  int error_ = 0;
};

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

shell::Result<pid_t, int> spawn(const Invocation& invocation, Grouping grouping) {
  reap_finished();
  if (holds_nul(invocation.program) ||
      std::any_of(invocation.arguments.begin(), invocation.arguments.end(), holds_nul)) {
    return shell::fail(EINVAL);
  }
  if (invocation.program.empty()) return shell::fail(ENOENT);

  std::vector<char*> argv;
  argv.reserve(invocation.arguments.size() + 2);
  argv.push_back(const_cast<char*>(invocation.program.c_str()));
  for (const std::string& argument : invocation.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  FileActions actions;
  if (int e = actions.set_up(invocation.streams, invocation.image)) return shell::fail(e);
  Attributes attributes;
  if (int e = attributes.set_up(grouping)) return shell::fail(e);

  pid_t pid = -1;
  int e = 0;
  if (invocation.image >= 0) {
    // The child's own descriptor 3 is the image: nothing on the way there goes by name.
    e = posix_spawn(&pid, kImagePath, actions.get(), attributes.get(), argv.data(), environ);
  } else {
    // posix_spawnp searches PATH only for a name without "/", as execvp does.
    e = posix_spawnp(&pid, invocation.program.c_str(), actions.get(), attributes.get(), argv.data(),
                     environ);
  }
  if (e != 0) return shell::fail(e);
  return pid;
}

Ending ending_of(int wait_status) {
  if (WIFEXITED(wait_status)) return {EndKind::kExited, WEXITSTATUS(wait_status)};
  if (WIFSIGNALED(wait_status)) return {EndKind::kSignalled, WTERMSIG(wait_status)};
  return {EndKind::kSignalled, 0};
}

// Blocking wait for one child, resumed after interrupting signals.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

// Non-blocking: true and the status when the child has ended.
bool has_ended(pid_t pid, int& status) {
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: already collected by someone else; nothing left to wait for.
    status = 0;
    return true;
  }
}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// Waits until the child ends or the deadline passes. The child has not been reaped yet, so its pid
// cannot be reused while we look at it.
bool wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
      int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
      pollfd readable{pidfd, POLLIN, 0};
      int r = poll(&readable, 1, timeout);
      if (r > 0) break;
      if (r == 0) {
        if (now() >= deadline) {
          close(pidfd);
          return has_ended(pid, status);
        }
        continue;
      }
      if (errno != EINTR) break;  // fall back to the status check below
    }
    close(pidfd);
    if (has_ended(pid, status)) return true;
  }
  // Kernels without pidfd_open: look again with growing pauses, at most 10 ms apart.
  long pause_ns = 100'000;
  while (!has_ended(pid, status)) {
    if (now() >= deadline) return false;
    timespec pause{0, pause_ns};
    nanosleep(&pause, nullptr);
    pause_ns = std::min(pause_ns * 2, 10'000'000L);
  }
  return true;
}

}  // namespace

shell::Result<Ending, int> run_and_wait(const Invocation& invocation,
                                        std::chrono::milliseconds limit) {
  auto deadline = now() + limit;
  auto started = spawn(invocation, Grouping::kOwnGroup);
  if (!started) return shell::fail(started.error());
  pid_t pid = *started;
  int status = 0;
  if (wait_until(pid, deadline, status)) return ending_of(status);
  // Overran: end the child's whole group (it leads a group of its own), then collect the child.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  wait_for(pid);
  return Ending{EndKind::kOverran, 0};
}

shell::Result<pid_t, int> start(const Invocation& invocation) {
  auto started = spawn(invocation, Grouping::kSameGroup);
  if (!started) return started;
  remember(*started);
  return started;
}

shell::Result<void, int> start_detached(const Invocation& invocation) {
  auto started = spawn(invocation, Grouping::kOwnSession);
  if (!started) return shell::fail(started.error());
  remember(*started);
  return {};
}

WaitGuard::WaitGuard(std::chrono::milliseconds limit) : limit_(limit) {}

WaitGuard::~WaitGuard() { end_background_run(); }

void WaitGuard::end_background_run() {
  if (background_ < 0) return;
  kill(-background_, SIGKILL);
  kill(background_, SIGKILL);
  // Reaped later without blocking: a child that is slow to die must not hold the caller.
  remember(std::exchange(background_, -1));
}

bool WaitGuard::answers_again(const Invocation& invocation) {
  if (background_ >= 0) {
    int status = 0;
    if (has_ended(background_, status)) {
      background_ = -1;
      return true;
    }
    if (now() - background_started_ < limit_) return false;
    end_background_run();
  }
  auto started = spawn(invocation, Grouping::kOwnGroup);
  // Nothing that cannot start can hang.
  if (!started) return true;
  background_ = *started;
  background_started_ = now();
  return false;
}

shell::Result<Ending, int> WaitGuard::run(const Invocation& invocation) {
  if (stuck_) {
    if (!answers_again(invocation)) return Ending{EndKind::kStuck, 0};
    stuck_ = false;
  }
  auto ended = run_and_wait(invocation, limit_);
  if (ended.ok() && ended->kind == EndKind::kOverran) stuck_ = true;
  return ended;
}

void reap_finished() {
  PendingChildren& children = pending_children();
  std::lock_guard<std::mutex> guard(children.lock);
  std::erase_if(children.pids, [](pid_t pid) {
    int status = 0;
    return has_ended(pid, status);
  });
}

std::size_t unreaped_count() {
  PendingChildren& children = pending_children();
  std::lock_guard<std::mutex> guard(children.lock);
  return children.pids.size();
}

}  // namespace vimel::process
