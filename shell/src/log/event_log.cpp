#include "event_log.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "shell/os_error.hpp"
#include "shell/utf8.hpp"

namespace shell::detail {
namespace {

std::int64_t system_wall_us() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::int64_t system_monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void write_to_standard_error(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes `folder` and its missing parents, each with mode 0700.
bool make_folders(const std::string& folder) {
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) return false;
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// Characters that would break a line or change how the text around them reads: controls, the
// line and paragraph separators, the byte-order mark and the direction marks, embeddings,
// overrides and isolates. The zero-width joiner and non-joiner stay: Persian words use them.
bool needs_escape(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e ||
         c == 0x200f || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

// A byte that is not part of well-formed UTF-8.
void append_byte_escape(std::string& out, unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(byte));
  out += buffer;
}

void append_escape(std::string& out, char32_t c) {
  char buffer[16];
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  std::snprintf(buffer, sizeof buffer, c < 0x80 ? "\\x%02x" : "\\u{%x}", static_cast<unsigned>(c));
  out += buffer;
}

// An event's or a field's name: kept when it is the shell's own kind of word, else replaced.
std::string_view checked_name(std::string_view name) {
  const bool plain =
      !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      });
  return plain ? name : std::string_view("unnamed");
}

}  // namespace

std::string log_value(std::string_view value) {
  constexpr std::size_t kMax = EventLog::kMaxValueChars;
  std::string out = "\"";
  std::size_t chars = 0;
  // Where the value would end if it is cut: the longest beginning that leaves room for "…".
  std::size_t cut_bytes = out.size();
  std::size_t i = 0;
  std::string piece;
  while (i < value.size()) {
    const std::size_t start = i;
    const utf8::Step step = utf8::decode_step(value, i);
    piece.clear();
    bool kept = false;
    if (!step.well_formed) {
      for (std::size_t k = start; k < i; ++k)
        append_byte_escape(piece, static_cast<unsigned char>(value[k]));
    } else if (step.code_point == '\\' || step.code_point == '"') {
      piece.push_back('\\');
      piece.push_back(static_cast<char>(step.code_point));
    } else if (needs_escape(step.code_point)) {
      append_escape(piece, step.code_point);
    } else {
      piece.assign(value.substr(start, i - start));
      kept = true;
    }
    // An escape is ASCII, one character a byte; a character kept as it is counts one.
    const std::size_t piece_chars = kept ? 1 : piece.size();
    if (chars + piece_chars > kMax) {
      out.resize(cut_bytes);
      out += "…\"";
      return out;
    }
    chars += piece_chars;
    out += piece;
    if (chars <= kMax - 1) cut_bytes = out.size();
  }
  out.push_back('"');
  return out;
}

std::string log_time(std::int64_t us) {
  const time_t seconds = static_cast<time_t>(us / 1'000'000);
  const int millis = static_cast<int>((us % 1'000'000) / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, millis, offset < 0 ? '-' : '+',
                magnitude / 3600, (magnitude % 3600) / 60);
  return text;
}

EventLog::EventLog(EventLogOptions options) : options_(std::move(options)) {
  if (!options_.warning_sink) options_.warning_sink = write_to_standard_error;
  if (!options_.wall_clock_us) options_.wall_clock_us = system_wall_us;
  if (!options_.monotonic_us) options_.monotonic_us = system_monotonic_us;
  if (!options_.folder.empty() && !options_.file_name.empty() &&
      options_.file_name.find('/') == std::string::npos)
    path_ = options_.folder + "/" + options_.file_name;
}

EventLog::~EventLog() {
  if (fd_ >= 0) close(fd_);
}

void EventLog::write(LogLevel level, std::string_view event,
                     std::initializer_list<LogField> fields) {
  event = checked_name(event);
  std::lock_guard lock(mutex_);
  // The flood bound, per event.
  auto found = buckets_.find(event);
  if (found == buckets_.end()) found = buckets_.emplace(std::string(event), Bucket{}).first;
  Bucket& bucket = found->second;
  const std::int64_t now = options_.monotonic_us();
  if (bucket.last_us != 0 && now > bucket.last_us)
    bucket.tokens = std::min(
        kBurst, bucket.tokens + static_cast<double>(now - bucket.last_us) / 1e6 * kPerSecond);
  bucket.last_us = now;
  if (bucket.tokens < 1) {
    ++bucket.left_out;
    return;
  }
  bucket.tokens -= 1;

  std::string line = log_time(options_.wall_clock_us());
  line += ' ';
  line += std::to_string(static_cast<long>(getpid()));
  line += level == LogLevel::kWarning ? " warning " : " info ";
  line += event;
  for (const LogField& field : fields) {
    line += ' ';
    line += checked_name(field.name);
    line += '=';
    line += log_value(field.value);
  }
  if (bucket.left_out != 0) {
    line += " left-out=\"" + std::to_string(bucket.left_out) + "\"";
    bucket.left_out = 0;
  }
  line += '\n';
  if (level == LogLevel::kWarning) options_.warning_sink(line);
  append(line);
}

bool EventLog::open_file() {
  if (!make_folders(options_.folder)) return false;
  // No following a link someone put in the file's place, no waiting on a FIFO there.
  fd_ = open(path_.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd_ < 0) return false;
  struct stat status {};
  const bool read = fstat(fd_, &status) == 0;
  if (read && S_ISREG(status.st_mode)) return true;
  const int error = read ? EINVAL : errno;  // something other than a file in its place
  close(fd_);
  fd_ = -1;
  errno = error;
  return false;
}

void EventLog::append(const std::string& line) {
  if (path_.empty()) return;
  const std::size_t max = options_.max_bytes;
  if (line.size() > max) return;  // cannot happen with the value bound, but never pass it
  // Another start of the program may have moved the file on: write to the one at the path.
  if (fd_ >= 0) {
    struct stat ours {
    }, at_path{};
    if (fstat(fd_, &ours) != 0 || stat(path_.c_str(), &at_path) != 0 ||
        ours.st_ino != at_path.st_ino || ours.st_dev != at_path.st_dev) {
      close(fd_);
      fd_ = -1;
    }
  }
  bool done = fd_ >= 0 || open_file();
  if (done) {
    struct stat status {};
    if (fstat(fd_, &status) == 0 && static_cast<std::size_t>(status.st_size) + line.size() > max) {
      const std::string older = path_ + ".1";
      close(fd_);
      fd_ = -1;
      done = rename(path_.c_str(), older.c_str()) == 0 && open_file();
    }
  }
  done = done && write_all(fd_, line);
  if (done) {
    failure_told_ = false;
    return;
  }
  const int error = errno;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  // Said once until a line gets through again, not for every line.
  if (!failure_told_) {
    failure_told_ = true;
    options_.warning_sink("cannot write the log " + path_ + ": " + os_error_text(error) + "\n");
  }
}

}  // namespace shell::detail
