// Internal: the log of what a window did (a web process that ended, a load that failed, a
// navigation or download that was refused, a permission decided, the desktop's opener failing),
// one line per event, so that someone can tell afterwards what happened.
//
// A line is
//   2025-03-04T10:11:12.345+03:30 4711 warning load-failed kind="offline" host="example.org"
// the local time with its offset, the process id, the level, the event's name and its fields,
// each value in double quotes. Values are escaped (backslash, quote, control and direction
// characters, malformed UTF-8) and cut to kMaxValueChars characters, so that text a page chose
// can neither break a line nor disguise one, nor make it long.
//
// The file is made on the first line (mode 0600, its folders 0700) and never grows past
// max_bytes: the line that would pass it first moves the file to "<name>.1", replacing the older
// one. A run of one event (a page that gets a thousand navigations refused) is cut short: after a
// burst, one line of an event a second at most; the next line that gets through says how many
// were left out. Warnings also go to the warning sink (standard error).
//
// Display-free (plain POSIX); every member may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace shell::detail {

enum class LogLevel { kInfo, kWarning };

// One field of a line. `name` is one of the shell's own words (lower case and "-"); `value` may
// be anything, a page's text included.
struct LogField {
  std::string_view name;
  std::string_view value;
};

struct EventLogOptions {
  // The log's folder and the file's name in it; an empty folder keeps no file (warnings still
  // reach the sink).
  std::string folder;
  std::string file_name;
  std::size_t max_bytes = std::size_t{1024} * 1024;
  // Where warnings go as well, one line each with its newline; standard error when empty.
  std::function<void(std::string_view line)> warning_sink;
  // Wall-clock time in microseconds since the epoch, and a monotonic one for the flood bound;
  // the system's when empty.
  std::function<std::int64_t()> wall_clock_us;
  std::function<std::int64_t()> monotonic_us;
};

class EventLog {
 public:
  static constexpr std::size_t kMaxValueChars = 200;
  // Lines of one event that may come at once, and how many more a second after that.
  static constexpr double kBurst = 20;
  static constexpr double kPerSecond = 1;

  explicit EventLog(EventLogOptions options);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // The file's path; empty when the log keeps no file.
  const std::string& path() const { return path_; }

  void write(LogLevel level, std::string_view event, std::initializer_list<LogField> fields);
  void info(std::string_view event, std::initializer_list<LogField> fields) {
    write(LogLevel::kInfo, event, fields);
  }
  void warning(std::string_view event, std::initializer_list<LogField> fields) {
    write(LogLevel::kWarning, event, fields);
  }

 private:
  struct Bucket {
    double tokens = kBurst;
    std::int64_t last_us = 0;
    std::uint64_t left_out = 0;
  };

  bool open_file();
  void append(const std::string& line);

  EventLogOptions options_;
  std::string path_;
  std::mutex mutex_;
  int fd_ = -1;
  bool failure_told_ = false;
  std::map<std::string, Bucket, std::less<>> buckets_;
};

// `value` as it stands in a line: in double quotes, escaped, at most kMaxValueChars characters
// between the quotes (a cut value ends with "…").
std::string log_value(std::string_view value);

// `us` microseconds since the epoch as local time in ISO 8601, with milliseconds and the offset
// ("2025-03-04T10:11:12.345+03:30").
std::string log_time(std::int64_t us);

}  // namespace shell::detail
