// Child processes: exit statuses, the bound on waits, start errors, standard streams, signal
// state, sessions and reaping. /bin/sh appears here only as a test program run by the module.
#include "commands/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "speech_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using vimel::process::EndKind;
using vimel::process::Invocation;
using vimel::process::Stream;

Invocation shell_script(const std::string& script) { return {"/bin/sh", {"-c", script}, {}}; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vimel-process.XXXXXX");
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

TEST(ProcessRunAndWait, ReportsHowTheChildEnded) {
  struct Case {
    std::string script;
    EndKind kind;
    int status;
  };
  const Case cases[] = {
      {"exit 0", EndKind::kExited, 0},
      {"exit 3", EndKind::kExited, 3},
      {"kill -TERM $$", EndKind::kSignalled, SIGTERM},
  };
  for (const Case& c : cases) {
    auto ended = vimel::process::run_and_wait(shell_script(c.script), 10s);
    ASSERT_TRUE(ended.ok()) << c.script;
    EXPECT_EQ(ended->kind, c.kind) << c.script;
    EXPECT_EQ(ended->status, c.status) << c.script;
    EXPECT_EQ(ended->succeeded(), c.kind == EndKind::kExited && c.status == 0);
  }
}

TEST(ProcessRunAndWait, OverrunningChildAndItsGroupAreEnded) {
  TempDir dir;
  std::string pids = (dir / "pids").string();
  auto ended = vimel::process::run_and_wait(
      shell_script("sleep 60 & echo $$ $! > '" + pids + "'; wait"), 1s);
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended->kind, EndKind::kOverran);
  EXPECT_FALSE(ended->succeeded());
  std::ifstream in(pids);
  pid_t shell_pid = 0;
  pid_t sleep_pid = 0;
  in >> shell_pid >> sleep_pid;
  ASSERT_GT(sleep_pid, 0);
  // The child itself was reaped: no such process is left.
  EXPECT_NE(kill(shell_pid, 0), 0);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (speech_test::running(sleep_pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(speech_test::running(sleep_pid));
}

TEST(ProcessStart, StartErrorsAreErrnoValues) {
  TempDir dir;
  std::filesystem::path not_executable = dir / "plain-file";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  chmod(not_executable.c_str(), 0644);
  struct Case {
    Invocation invocation;
    int error;
  };
  const Case cases[] = {
      {{"vimel-no-such-program", {}, {}}, ENOENT},
      {{not_executable.string(), {}, {}}, EACCES},
      {{"", {}, {}}, ENOENT},
      {{"/bin/echo", {std::string("a\0b", 3)}, {}}, EINVAL},
      {{std::string("/bin/echo\0x", 11), {}, {}}, EINVAL},
  };
  for (const Case& c : cases) {
    auto waited = vimel::process::run_and_wait(c.invocation, 5s);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error(), c.error);
    auto started = vimel::process::start(c.invocation);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.error);
    auto detached = vimel::process::start_detached(c.invocation);
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(detached.error(), c.error);
  }
}

std::string link_target(const std::string& link) {
  char target[256] = {};
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n < 0 ? std::string("-") : std::string(target, static_cast<std::size_t>(n));
}

TEST(ProcessStreams, NullDeviceOrInheritedNothingElse) {
  // A descriptor without close-on-exec must not reach the child either.
  int leaky = dup2(STDERR_FILENO, 61);
  ASSERT_EQ(leaky, 61);
  Invocation sleeper{"sleep", {"30"}, {Stream::kNullDevice, Stream::kNullDevice, Stream::kInherit}};
  auto started = vimel::process::start(sleeper);
  close(leaky);
  ASSERT_TRUE(started.ok());
  pid_t child = *started;
  // Looked at from here while the child sleeps: its descriptors as the kernel shows them.
  std::string fd_dir = "/proc/" + std::to_string(child) + "/fd/";
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (link_target("/proc/" + std::to_string(child) + "/exe").find("sleep") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(link_target(fd_dir + "0"), "/dev/null");
  EXPECT_EQ(link_target(fd_dir + "1"), "/dev/null");
  EXPECT_EQ(link_target(fd_dir + "2"), link_target("/proc/self/fd/2"));
  // The program may open files of its own for a moment (its locale, say); a descriptor of ours
  // would stay open for good.
  std::vector<std::string> open_fds;
  deadline = std::chrono::steady_clock::now() + 5s;
  do {
    open_fds.clear();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fd_dir, error)) {
      open_fds.push_back(entry.path().filename().string());
    }
    std::sort(open_fds.begin(), open_fds.end());
    if (open_fds == std::vector<std::string>{"0", "1", "2"}) break;
    std::this_thread::sleep_for(2ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(open_fds, (std::vector<std::string>{"0", "1", "2"}));
  kill(child, SIGKILL);
  deadline = std::chrono::steady_clock::now() + 10s;
  while (vimel::process::unreaped_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
    vimel::process::reap_finished();
  }
  EXPECT_EQ(vimel::process::unreaped_count(), 0u);
}

TEST(ProcessSignals, ChildStartsWithCleanSignalState) {
  TempDir dir;
  std::string out = (dir / "signals").string();
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigset_t saved_mask;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &saved_mask), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_pipe {};
  sigaction(SIGPIPE, &ignore, &saved_pipe);
  // grep reads its own status, started directly; its output goes to a file put in place of our
  // standard output for the call.
  int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  int saved_stdout = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);

  auto ended = vimel::process::run_and_wait(
      {"grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}, {}}, 10s);

  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  close(file);
  sigaction(SIGPIPE, &saved_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ASSERT_TRUE(ended.ok() && ended->succeeded());
  // The C library keeps its own internal signals (32 and up) ignored in every spawned child;
  // every ordinary signal must be back to its default and unblocked.
  std::ifstream in(out);
  std::string name;
  std::string blocked;
  std::string ignored;
  in >> name >> blocked >> name >> ignored;
  ASSERT_FALSE(blocked.empty());
  EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << blocked;
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7FFFFFFFu, 0u) << ignored;
}

TEST(ProcessStartDetached, OwnSessionNotWaitedFor) {
  TempDir dir;
  std::string out = (dir / "session").string();
  std::string done = (dir / "done").string();
  // Field 6 of /proc/<pid>/stat is the session id.
  Invocation detached = shell_script("cut -d' ' -f1,6 /proc/$$/stat > '" + out + "'; mv '" + out +
                                     "' '" + done + "'");
  detached.streams = {Stream::kInherit, Stream::kNullDevice, Stream::kNullDevice};
  ASSERT_TRUE(vimel::process::start_detached(detached).ok());
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  std::ifstream in(done);
  pid_t child = 0;
  pid_t session = 0;
  in >> child >> session;
  ASSERT_GT(child, 0);
  EXPECT_EQ(session, child);  // leads a session of its own
  EXPECT_NE(session, getsid(0));
}

TEST(ProcessStart, FinishedChildrenAreReapedByLaterCalls) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(vimel::process::start(shell_script("exit 0")).ok());
  }
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (vimel::process::unreaped_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    vimel::process::reap_finished();
  }
  EXPECT_EQ(vimel::process::unreaped_count(), 0u);
  EXPECT_EQ(speech_test::zombie_children(), 0);
}

// ---- WaitGuard: waits for a hanging kind of child do not add up ---------------------------------

// A program that records its pid in `log` at each start and runs for as long as `flag` exists
// (with a helper of its own in its process group while it waits).
class HangingProgram {
 public:
  HangingProgram() {
    std::ofstream(flag()) << "";
    invocation = shell_script("echo $$ >> '" + log().string() + "'; while [ -e '" +
                              flag().string() + "' ]; do sleep 0.02; done");
  }
  std::filesystem::path flag() const { return dir_ / "hangs"; }
  std::filesystem::path log() const { return dir_ / "starts"; }
  std::vector<pid_t> starts() const {
    std::vector<pid_t> pids;
    std::ifstream in(log());
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
  }
  // The starts once there are `count` of them (or what there is after 10 s).
  std::vector<pid_t> wait_for_starts(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (starts().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return starts();
  }
  void answer_again() { std::filesystem::remove(flag()); }

  Invocation invocation;

 private:
  TempDir dir_;
};

bool ends_within(pid_t pid, std::chrono::seconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (speech_test::running(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return !speech_test::running(pid);
}

TEST(ProcessWaitGuard, AnsweringProgramIsWaitedForAsUsual) {
  vimel::process::WaitGuard guard(5s);
  for (const auto& [script, status] : {std::pair{"exit 0", 0}, std::pair{"exit 4", 4}}) {
    auto ended = guard.run(shell_script(script));
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(ended->kind, EndKind::kExited);
    EXPECT_EQ(ended->status, status);
  }
  EXPECT_FALSE(guard.stuck());
}

TEST(ProcessWaitGuard, AfterAnOverrunNothingIsWaitedForUntilABackgroundRunEnds) {
  HangingProgram program;
  vimel::process::WaitGuard guard(500ms);
  auto first = guard.run(program.invocation);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->kind, EndKind::kOverran);
  EXPECT_TRUE(guard.stuck());
  ASSERT_EQ(program.starts().size(), 1u);
  EXPECT_TRUE(ends_within(program.starts()[0], 5s));  // killed at the bound, as before

  // Stuck: answered at once; the first such call starts one background run, the next ones
  // (within the bound) start nothing.
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    auto ended = guard.run(program.invocation);
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(ended->kind, EndKind::kStuck);
    EXPECT_FALSE(ended->succeeded());
  }
  // 20 waits of the bound before; generous for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  auto starts = program.wait_for_starts(2);
  ASSERT_EQ(starts.size(), 2u);
  const pid_t background = starts[1];
  EXPECT_TRUE(speech_test::running(background));

  // The program answers again: the background run ends by itself, and the next call is waited
  // for in the foreground as usual.
  program.answer_again();
  ASSERT_TRUE(ends_within(background, 5s));
  auto again = guard.run(program.invocation);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->kind, EndKind::kExited);
  EXPECT_EQ(again->status, 0);
  EXPECT_FALSE(guard.stuck());
  EXPECT_EQ(program.starts().size(), 3u);
}

TEST(ProcessWaitGuard, ABackgroundRunPastTheBoundIsReplacedOneAtATime) {
  HangingProgram program;
  vimel::process::WaitGuard guard(300ms);
  ASSERT_EQ(guard.run(program.invocation)->kind, EndKind::kOverran);
  ASSERT_EQ(guard.run(program.invocation)->kind, EndKind::kStuck);
  const pid_t first_background = program.wait_for_starts(2).at(1);
  std::this_thread::sleep_for(400ms);
  ASSERT_EQ(guard.run(program.invocation)->kind, EndKind::kStuck);
  auto starts = program.wait_for_starts(3);
  ASSERT_EQ(starts.size(), 3u);
  // The old one (and its helper, in its group) was ended; the new one runs.
  EXPECT_TRUE(ends_within(first_background, 5s));
  EXPECT_TRUE(speech_test::running(starts[2]));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (vimel::process::unreaped_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    vimel::process::reap_finished();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(vimel::process::unreaped_count(), 0u);
}

TEST(ProcessWaitGuard, DroppingTheGuardEndsItsBackgroundRun) {
  HangingProgram program;
  pid_t background = 0;
  {
    vimel::process::WaitGuard guard(300ms);
    ASSERT_EQ(guard.run(program.invocation)->kind, EndKind::kOverran);
    ASSERT_EQ(guard.run(program.invocation)->kind, EndKind::kStuck);
    background = program.wait_for_starts(2).at(1);
    EXPECT_TRUE(speech_test::running(background));
  }
  EXPECT_TRUE(ends_within(background, 5s));
}

TEST(ProcessWaitGuard, AProgramThatCannotStartAnyMoreCountsAsAnswering) {
  TempDir dir;
  const std::filesystem::path script = dir / "hangs.sh";
  std::ofstream(script) << "#!/bin/sh\nsleep 60\n";
  chmod(script.c_str(), 0755);
  const Invocation invocation{script.string(), {}, {}};
  vimel::process::WaitGuard guard(300ms);
  ASSERT_EQ(guard.run(invocation)->kind, EndKind::kOverran);
  std::filesystem::remove(script);
  auto ended = guard.run(invocation);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(), ENOENT);
  EXPECT_FALSE(guard.stuck());
}

// ---- starting a program from an open descriptor of its file ----------------------------------

TEST(ProcessStartImage, RunsTheOpenedFileWhateverThePathNamesNow) {
  TempDir dir;
  const std::filesystem::path program = dir / "program";
  const std::filesystem::path out = dir / "out";
  std::ofstream(program) << "#!/bin/sh\necho opened \"$#\" > '" << out.string() << "'\n";
  chmod(program.c_str(), 0755);
  const int image = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(image, 0);
  // The path now names another program: the opened file still runs.
  std::filesystem::rename(program, dir / "moved");
  std::ofstream(program) << "#!/bin/sh\necho impostor > '" << out.string() << "'\n";
  chmod(program.c_str(), 0755);
  Invocation invocation{program.string(), {"a", "b"}, {}};
  invocation.image = image;
  auto ended = vimel::process::run_and_wait(invocation, 10s);
  close(image);
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_TRUE(ended->succeeded());
  std::ifstream in(out);
  std::string word;
  int count = -1;
  in >> word >> count;
  EXPECT_EQ(word, "opened");
  EXPECT_EQ(count, 2);
}

TEST(ProcessStartImage, TheProgramSeesItsPathAndItsOwnFileAndNoOtherDescriptor) {
  TempDir dir;
  // A real executable file of the system, copied: what it sees is read from here through /proc.
  const std::filesystem::path program = dir / "program";
  std::filesystem::copy_file("/bin/sleep", program);
  chmod(program.c_str(), 0755);
  const int image = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(image, 0);
  const int leaky = dup2(STDERR_FILENO, 62);  // not close-on-exec
  Invocation invocation{"/the/name/it/is/given", {"30"}, {}};
  invocation.image = image;
  auto started = vimel::process::start(invocation);
  close(leaky);
  close(image);
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string proc = "/proc/" + std::to_string(*started);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (link_target(proc + "/exe") != program.string() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(link_target(proc + "/exe"), program.string());
  // The new program's arguments appear a moment after its file does.
  std::string cmdline;
  while ((cmdline = speech_test::read_proc_file(proc + "/cmdline")).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(cmdline, std::string("/the/name/it/is/given\0"
                                 "30\0",
                                 25));
  // The program may open files of its own for a moment; a descriptor of ours would stay.
  const std::vector<std::string> expected_fds{"0", "1", "2", "3"};
  std::vector<std::string> open_fds;
  deadline = std::chrono::steady_clock::now() + 5s;
  do {
    open_fds.clear();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
      open_fds.push_back(entry.path().filename().string());
    }
    std::sort(open_fds.begin(), open_fds.end());
    if (open_fds == expected_fds) break;
    std::this_thread::sleep_for(2ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(open_fds, expected_fds);
  EXPECT_EQ(link_target(proc + "/fd/3"), program.string());
  kill(*started, SIGKILL);
  deadline = std::chrono::steady_clock::now() + 10s;
  while (vimel::process::unreaped_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
    vimel::process::reap_finished();
  }
}

TEST(ProcessStartImage, ANotExecutableFileIsTheSystemsError) {
  TempDir dir;
  const std::filesystem::path file = dir / "data";
  std::ofstream(file) << "#!/bin/sh\nexit 0\n";
  chmod(file.c_str(), 0644);
  const int image = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(image, 0);
  Invocation invocation{file.string(), {}, {}};
  invocation.image = image;
  auto started = vimel::process::start_detached(invocation);
  close(image);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), EACCES);
}

}  // namespace
