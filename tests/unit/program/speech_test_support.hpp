// Test support for the speech and child-process tests: a private folder first on PATH holding the
// recording speech client, and a reader of what it recorded.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace speech_test {

// One run of the recording client.
struct ClientRun {
  pid_t pid = 0;
  std::string descriptors;           // open descriptor numbers at start, space-separated
  std::vector<std::string> streams;  // targets of fd 0, 1, 2
  std::vector<std::string> arguments;
  std::optional<pid_t> helper;  // the hanging helper child, if any
};

inline std::vector<ClientRun> parse_runs(const std::string& log) {
  std::vector<ClientRun> runs;
  std::size_t at = 0;
  auto line = [&]() {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string text = log.substr(at, end - at);
    at = end + 1;
    return text;
  };
  while (at < log.size()) {
    ClientRun run;
    std::string r = line();
    if (r.empty() || r[0] != 'R') break;
    run.pid = std::stoi(r.substr(1));
    run.descriptors = line().substr(1);
    std::string s = line().substr(1);
    std::stringstream streams(s);
    for (std::string target; std::getline(streams, target, '\t');) run.streams.push_back(target);
    std::size_t count = std::stoul(line().substr(1));
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t colon = log.find(':', at);
      std::size_t length = std::stoul(log.substr(at, colon - at));
      run.arguments.push_back(log.substr(colon + 1, length));
      at = colon + 1 + length + 1;
    }
    std::string next = line();
    if (!next.empty() && next[0] == 'H') {
      run.helper = std::stoi(next.substr(1));
      next = line();
    }
    if (next != "E") break;  // a record still being written
    runs.push_back(run);
  }
  return runs;
}

// The contents of a /proc file, empty when it cannot be read (the process may be gone).
inline std::string read_proc_file(const std::string& path) {
  std::string content;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

// State letter and parent of a process from /proc/<pid>/stat, or nothing when it is gone.
inline std::optional<std::pair<char, long>> process_state(const std::string& pid) {
  std::string content = read_proc_file("/proc/" + pid + "/stat");
  std::size_t close = content.rfind(')');
  if (close == std::string::npos || close + 2 >= content.size()) return std::nullopt;
  std::stringstream rest(content.substr(close + 2));
  char state = 0;
  long parent = 0;
  rest >> state >> parent;
  return std::make_pair(state, parent);
}

// Whether `pid` is still a running process (a zombie counts as ended).
inline bool running(pid_t pid) {
  auto state = process_state(std::to_string(pid));
  return state && state->first != 'Z';
}

// Children of this process that have ended but were not reaped.
inline int zombie_children() {
  int zombies = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    auto state = process_state(entry->d_name);
    if (state && state->first == 'Z' && state->second == getpid()) ++zombies;
  }
  closedir(proc);
  return zombies;
}

// A temporary folder that is the whole of PATH, holding a link to the real `which` and the
// recording client installed as "spd-say", and the client's log file. Nothing else is on PATH, so
// a speech client installed on the machine cannot answer in the fake's place once it is removed.
// Restores PATH and the client's settings when it goes.
class FakeSpeechClient {
 public:
  FakeSpeechClient() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vimel-speech-test.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    dir_ = mkdtemp(buffer.data());
    log_ = dir_ / "client.log";
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    // Whatever runs, it never sees the real home or a real speech server.
    for (const char* name : kPrivateVariables) {
      if (const char* value = std::getenv(name)) saved_variables_.emplace_back(name, value);
    }
    setenv("HOME", dir_.c_str(), 1);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      setenv(name, dir_.c_str(), 1);
    }
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + (dir_ / "no-server").string()).c_str(), 1);
    std::filesystem::create_symlink(real_which(), dir_ / "which");
    setenv("PATH", dir_.c_str(), 1);
    setenv("VIMEL_FAKE_SPEECH_LOG", log_.c_str(), 1);
    install();
  }
  ~FakeSpeechClient() {
    if (saved_path_) {
      setenv("PATH", saved_path_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    for (const char* name : kPrivateVariables) unsetenv(name);
    for (const auto& [name, value] : saved_variables_) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("VIMEL_FAKE_SPEECH_LOG");
    unsetenv("VIMEL_FAKE_SPEECH_HANG_CANCEL");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FakeSpeechClient(const FakeSpeechClient&) = delete;
  FakeSpeechClient& operator=(const FakeSpeechClient&) = delete;

  // The system's `which`, looked up on the PATH the tests started with.
  std::filesystem::path real_which() const {
    std::string path = saved_path_ ? *saved_path_ : "/usr/bin:/bin";
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      std::filesystem::path candidate = std::filesystem::path(folder) / "which";
      if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "/usr/bin/which";
  }

  void install() {
    std::filesystem::copy_file(VIMEL_FAKE_SPEECH_CLIENT, client_path(),
                               std::filesystem::copy_options::overwrite_existing);
    chmod(client_path().c_str(), 0755);
  }
  void remove() { std::filesystem::remove(client_path()); }

  // Replaces the client with a script whose interpreter does not exist: found by `which`, but it
  // cannot be started.
  void install_unstartable() { write_script("spd-say", "#!/nonexistent/interpreter\n"); }

  void write_script(const std::string& name, const std::string& content) {
    std::filesystem::path path = dir_ / name;
    std::filesystem::remove(path);
    std::ofstream(path) << content;
    chmod(path.c_str(), 0755);
  }

  std::filesystem::path dir() const { return dir_; }
  std::filesystem::path client_path() const { return dir_ / "spd-say"; }

  std::vector<ClientRun> runs() const {
    std::ifstream in(log_, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_runs(content);
  }

  // The runs once at least `count` are recorded (speaking runs are not waited for), or what is
  // there after 10 s.
  std::vector<ClientRun> wait_for_runs(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto recorded = runs();
      if (recorded.size() >= count || std::chrono::steady_clock::now() > deadline) return recorded;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path log_;
  static constexpr const char* kPrivateVariables[] = {
      "HOME",          "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
      "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "SPEECHD_ADDRESS"};
  std::optional<std::string> saved_path_;
  std::vector<std::pair<std::string, std::string>> saved_variables_;
};

}  // namespace speech_test
