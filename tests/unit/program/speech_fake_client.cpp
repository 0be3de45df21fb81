// A recording stand-in for the speech client, installed as "spd-say" first on PATH by the speech
// tests. Each run appends one record to the file named by VIMEL_FAKE_SPEECH_LOG, in one write:
//
//   "R" <pid> "\n"
//   "F" <each open descriptor number, space-separated> "\n"       (at start, before any own file)
//   "S" <target of fd 0> "\t" <target of fd 1> "\t" <target of fd 2> "\n"
//   "A" <argc> "\n", then per argument <byte length> ":" <bytes> "\n"
//   "E\n"
//
// Length-prefixed arguments keep the record unambiguous whatever the text holds (newlines, tabs).
// With VIMEL_FAKE_SPEECH_HANG_CANCEL set, a cancel run ("-C" alone) first records the pid of a
// helper child ("H" <pid> "\n" before "E"), then hangs together with it for 60 s. A value other
// than "1" names a flag file: a cancel run hangs only when it exists at the start, and only for as
// long as it exists (a speech service that comes back).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string open_descriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  closedir(dir);
  std::string text;
  for (int fd : fds) {
    if (!text.empty()) text += ' ';
    text += std::to_string(fd);
  }
  return text;
}

std::string target_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return "-";
  return std::string(target, static_cast<std::size_t>(n));
}

// Sleeps 60 s, or while `flag` exists (at most 60 s) when it is not null.
void hang(const char* flag) {
  for (int waited = 0; waited < 6000; ++waited) {
    if (flag != nullptr && access(flag, F_OK) != 0) return;
    usleep(10000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string record = "R" + std::to_string(getpid()) + "\n";
  record += "F" + open_descriptors() + "\n";
  record += "S" + target_of(0) + "\t" + target_of(1) + "\t" + target_of(2) + "\n";
  record += "A" + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) {
    record += std::to_string(std::strlen(argv[i])) + ":" + argv[i] + "\n";
  }
  const char* hang_setting = std::getenv("VIMEL_FAKE_SPEECH_HANG_CANCEL");
  const char* flag =
      hang_setting != nullptr && std::strcmp(hang_setting, "1") != 0 ? hang_setting : nullptr;
  bool hangs = argc == 2 && std::strcmp(argv[1], "-C") == 0 && hang_setting != nullptr &&
               (flag == nullptr || access(flag, F_OK) == 0);
  if (hangs) {
    pid_t helper = fork();
    if (helper == 0) {
      hang(flag);
      _exit(0);
    }
    record += "H" + std::to_string(helper) + "\n";
  }
  record += "E\n";

  const char* log = std::getenv("VIMEL_FAKE_SPEECH_LOG");
  if (log != nullptr) {
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ssize_t written = write(fd, record.data(), record.size());
      (void)written;
      close(fd);
    }
  }
  if (hangs) hang(flag);
  return 0;
}
