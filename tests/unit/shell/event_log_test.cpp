// The log of what the windows did: escaped and cut values, the line's form, a private file in
// private folders, the size bound with one older file, the flood bound, and the places a file
// must not be written.
#include "event_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using shell::detail::EventLog;
using shell::detail::EventLogOptions;
using shell::detail::log_time;
using shell::detail::log_value;
using shell::detail::LogLevel;

// A temporary folder that lives as long as the object. Tests declare it before the log, so it is
// removed after the log is gone.
class Folder {
 public:
  Folder() {
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the root.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/event-log-test.XXXXXX";
    // mkdtemp replaces the X's in the string itself, so the pattern holds the real name
    // afterwards, and it makes the folder with mode 0700.
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  ~Folder() {
    // One test takes away the write permission of a folder, which would keep rm from emptying it,
    // so the permissions are given back first. The status checked is that of rm, the last command.
    EXPECT_EQ(std::system(("chmod -R u+rwx '" + path_ + "'; rm -rf '" + path_ + "'").c_str()), 0);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as empty text, so lines_of() gives no lines for a missing
// file rather than an error.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(contents(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool exists(const std::string& path) {
  struct stat status {};
  // lstat looks at the entry itself, so a link counts as existing even when its target does not.
  return lstat(path.c_str(), &status) == 0;
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  // The mask drops the file-type bits and keeps the permissions with the set-id and sticky bits,
  // so the result compares directly with 0600 or 0700.
  return status.st_mode & 07777;
}

// Characters (code points) of UTF-8 text.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts once
  // by its first byte: "ش" is two bytes and counts as 1.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return count;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A log whose clocks and warning sink the test holds.
struct Fixture {
  std::int64_t wall_us = 1'700'000'000'000'000;
  // Both clocks stand still until a test moves them, so how many lines the flood bound lets
  // through does not depend on how fast the test runs.
  std::int64_t monotonic_us = 1'000'000;
  std::vector<std::string> warnings;

  EventLogOptions options(const std::string& folder, std::size_t max_bytes = 1024 * 1024) {
    EventLogOptions options;
    options.folder = folder;
    options.file_name = "app.log";
    options.max_bytes = max_bytes;
    // The three callbacks hold a pointer to this fixture, so it must outlive the log and stay
    // where it is; the tests declare it first.
    options.warning_sink = [this](std::string_view line) { warnings.emplace_back(line); };
    options.wall_clock_us = [this] { return wall_us; };
    options.monotonic_us = [this] { return monotonic_us; };
    return options;
  }
};

struct ValueCase {
  const char* name;
  std::string input;
  std::string expected;  // between the quotes
};

TEST(EventLogValue, EscapesWhatCouldBreakOrDisguiseALine) {
  // The limit is 200 characters with the ellipsis counted in, so a value that is cut keeps at most
  // 199 of its own.
  const std::string a199 = repeated("a", 199);
  // Some cuts traced: 24 times "<script>" is 192 characters, and "<script" brings them to 199.
  // After 195 a's the override's escape would need 8 more, so it is left out whole. A line break
  // takes 2 characters as an escape, so 99 of them make 198, and one more would leave no room for
  // the ellipsis.
  const ValueCase cases[] = {
      {"plain", "example.org", "example.org"},
      {"empty", "", ""},
      {"quote and backslash", R"(say "hi" \o/)", R"(say \"hi\" \\o/)"},
      {"line breaks and tab", "one\ntwo\r\tthree", R"(one\ntwo\r\tthree)"},
      {"other controls and delete", std::string("a\x01\x1b[31m\x7f", 8), R"(a\x01\x1b[31m\x7f)"},
      {"a NUL byte", std::string("a\0b", 3), R"(a\x00b)"},
      {"C1 control", "a\u0085b", R"(a\u{85}b)"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"(a\u{2028}b\u{2029}c)"},
      {"right-to-left override hides an extension", "invoice\u202Efdp.exe",
       R"(invoice\u{202e}fdp.exe)"},
      {"isolates and marks", "\u2066x\u2069\u200E\u200F\u061C",
       R"(\u{2066}x\u{2069}\u{200e}\u{200f}\u{61c})"},
      {"byte-order mark", "\uFEFFx", R"(\u{feff}x)"},
      {"Persian with a zero-width non-joiner stays readable", "می‌شود", "می‌شود"},
      {"malformed bytes one by one", std::string("a\xff\xc3(b\xe2\x82", 7),
       R"(a\xff\xc3(b\xe2\x82)"},
      {"encoded surrogate", std::string("\xed\xa0\x80", 3), R"(\xed\xa0\x80)"},
      {"exactly the limit is not cut", repeated("a", 200), repeated("a", 200)},
      {"one over the limit is cut", repeated("a", 201), a199 + "…"},
      {"a long page text is cut", repeated("<script>", 10000),
       repeated("<script>", 24) + "<script…"},
      {"limit counts characters, not bytes", repeated("ش", 250), repeated("ش", 199) + "…"},
      {"an escape is not split at the cut", repeated("a", 195) + "\u202E" + "bbbb",
       repeated("a", 195) + "…"},
      {"escapes count their own characters", repeated("\n", 150), repeated("\\n", 99) + "…"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string value = log_value(c.input);
    // log_value() adds the surrounding quotes itself; they do not count towards the limit.
    EXPECT_EQ(value, "\"" + c.expected + "\"");
  }
}

TEST(EventLogValue, AValueNeverHasMoreThanTheLimitOrALineBreak) {
  // These inputs grow when escaped: the override goes from 3 bytes to 8 characters, and the
  // unfinished four-byte sequences are escaped byte by byte. The NUL is given with its length,
  // since the literal alone would be an empty text.
  const std::string inputs[] = {repeated("\u202E", 1000), repeated(std::string("\0", 1), 5000),
                                repeated("\xf0\x9f\x98", 999), repeated("\"\\", 3000)};
  for (const std::string& input : inputs) {
    const std::string value = log_value(input);
    // Taking the quotes off below needs at least two characters, or the subtraction would wrap
    // around.
    ASSERT_GE(value.size(), 2u);
    const std::string inner = value.substr(1, value.size() - 2);
    // Counted in characters, as the ellipsis at a cut is one character but three bytes.
    EXPECT_LE(characters(inner), EventLog::kMaxValueChars) << value;
    EXPECT_EQ(value.find('\n'), std::string::npos);
  }
}

TEST(EventLogTime, LocalTimeWithMillisecondsAndOffset) {
  struct TimeCase {
    const char* zone;
    std::int64_t us;
    const char* expected;
  };
  // POSIX zone strings count westwards, so "IRST-3:30" lies east of Greenwich and prints as
  // +03:30. 1'700'000'000 seconds are 22:13:20 UTC on 14 November, hence 01:43:20 on the next day
  // there. Microseconds are cut, not rounded: 999'999 gives .999.
  const TimeCase cases[] = {
      {"UTC0", 0, "1970-01-01T00:00:00.000+00:00"},
      {"IRST-3:30", 1'700'000'000'123'456, "2023-11-15T01:43:20.123+03:30"},
      {"EST5", 1'700'000'000'999'999, "2023-11-14T17:13:20.999-05:00"},
  };
  const char* before = getenv("TZ");
  // Copied at once, because setenv may make the pointer from getenv invalid; afterwards the
  // pointer is only compared with null.
  const std::string saved = before != nullptr ? before : "";
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    // The C library takes up a changed TZ for certain only after tzset.
    tzset();
    EXPECT_EQ(log_time(c.us), c.expected);
  }
  if (before != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    // A TZ that was not set must be removed again: an empty one would mean UTC rather than the
    // system's own zone.
    unsetenv("TZ");
  }
  tzset();
}

TEST(EventLog, WritesOneLinePerEventInAPrivateFileMadeOnTheFirstLine) {
  Folder root;
  Fixture fixture;
  const std::string folder = root.path() + "/state/app/logs";
  EventLog log(fixture.options(folder));
  EXPECT_EQ(log.path(), folder + "/app.log");
  EXPECT_FALSE(exists(folder)) << "nothing is made before there is something to say";

  log.warning("web-process-ended", {{"reason", "crashed"}});
  log.info("navigation-refused", {{"origin", "https://evil.test"}, {"text", "a \"b\"\nc"}});
  // Neither the event's name nor the field's has the form of a name, so both are written as
  // "unnamed", while the value is kept.
  log.write(LogLevel::kWarning, "Not A Name", {{"Bad Field", "x"}});

  // None of the three folders existed, so each level, not just the last, must be made private.
  EXPECT_EQ(mode_of(root.path() + "/state"), 0700u);
  EXPECT_EQ(mode_of(root.path() + "/state/app"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(log.path()), 0600u);

  const auto lines = lines_of(log.path());
  ASSERT_EQ(lines.size(), 3u);
  // The pattern leaves the offset open, since this test runs in whatever zone the machine has.
  const std::regex start(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \d+ )");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, start)) << line;
  const std::string pid = std::to_string(getpid());
  EXPECT_NE(lines[0].find(" " + pid + " warning web-process-ended reason=\"crashed\""),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(
      " info navigation-refused origin=\"https://evil.test\" text=\"a \\\"b\\\"\\nc\""))
      << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" warning unnamed unnamed=\"x\"")) << lines[2];

  // Warnings, and only they, also reach the sink, as the same lines.
  ASSERT_EQ(fixture.warnings.size(), 2u);
  // The sink gets the line with its line break, which lines_of() has taken off.
  EXPECT_EQ(fixture.warnings[0], lines[0] + "\n");
  EXPECT_EQ(fixture.warnings[1], lines[2] + "\n");
}

TEST(EventLog, StaysUnderItsSizeWithOneOlderFile) {
  Folder root;
  Fixture fixture;
  // A line here takes over 70 bytes, so 40 of them come to more than twice this bound, and the
  // oldest must have been dropped by the end.
  constexpr std::size_t kMax = 600;
  EventLog log(fixture.options(root.path(), kMax));
  std::vector<std::string> written;
  for (int i = 0; i < 40; ++i) {
    const std::string value = "event number " + std::to_string(i);
    log.info("load-failed", {{"host", value}});
    written.push_back(value);
    fixture.monotonic_us += 2'000'000;  // past the flood bound
    struct stat status {};
    // Looked at after every line, so the file may not go over the bound even for a moment between
    // two events.
    ASSERT_EQ(stat(log.path().c_str(), &status), 0);
    EXPECT_LE(static_cast<std::size_t>(status.st_size), kMax);
  }
  EXPECT_FALSE(exists(log.path() + ".2"));
  const auto older = lines_of(log.path() + ".1");
  const auto current = lines_of(log.path());
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(mode_of(log.path() + ".1"), 0600u);
  // The newest lines, in order, with nothing lost between the two files.
  std::vector<std::string> all = older;
  all.insert(all.end(), current.begin(), current.end());
  // What is left must be the tail of what was written: if 14 lines remain, they are numbers 26 to
  // 39. A line lost in the middle would shift the ones before it and fail the comparison.
  const std::size_t first = written.size() - all.size();
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_NE(all[i].find("host=\"" + written[first + i] + "\""), std::string::npos) << all[i];
  EXPECT_NE(current.back().find("event number 39"), std::string::npos);
}

TEST(EventLog, CutsAFloodOfOneEventShortAndSaysHowMuchWasLeftOut) {
  Folder root;
  Fixture fixture;
  EventLog log(fixture.options(root.path()));
  const int burst = static_cast<int>(EventLog::kBurst);
  // The clock does not move in this loop, so exactly the burst is written and 30 lines are left
  // out.
  for (int i = 0; i < burst + 30; ++i) log.info("navigation-refused", {{"origin", "https://a"}});
  // Another event is not held back by the flood.
  log.warning("web-process-ended", {{"reason", "crashed"}});
  // The burst and the one warning, which shows that each event has its own count.
  EXPECT_EQ(lines_of(log.path()).size(), static_cast<std::size_t>(burst) + 1);

  fixture.monotonic_us += 1'000'000;  // one more line's worth
  log.info("navigation-refused", {{"origin", "https://b"}});
  log.info("navigation-refused", {{"origin", "https://c"}});
  const auto lines = lines_of(log.path());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(burst) + 2);
  EXPECT_TRUE(lines.back().ends_with("origin=\"https://b\" left-out=\"30\"")) << lines.back();
}

TEST(EventLog, NeverWritesThroughALinkOrIntoSomethingElse) {
  struct PlaceCase {
    const char* name;
    void (*prepare)(const std::string& folder, const std::string& outside);
  };
  const PlaceCase cases[] = {
      {"a link in the file's place",
       [](const std::string& folder, const std::string& outside) {
         ASSERT_EQ(symlink(outside.c_str(), (folder + "/app.log").c_str()), 0);
       }},
      {"a folder in the file's place",
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(mkdir((folder + "/app.log").c_str(), 0700), 0);
       }},
      {"a FIFO in the file's place",
       [](const std::string& folder, const std::string&) {
         // The FIFO has no reader, so a blocking open for writing would wait forever instead of
         // failing.
         ASSERT_EQ(mkfifo((folder + "/app.log").c_str(), 0600), 0);
       }},
      {"a folder that cannot be written",
       [](const std::string& folder, const std::string&) {
         // Mode 0500 lets the folder be entered and listed, but no file be made in it.
         ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
       }},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Folder root;
    Fixture fixture;
    const std::string folder = root.path() + "/logs";
    const std::string outside = root.path() + "/outside";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // log is tried.
    std::ofstream(outside) << "keep\n";
    c.prepare(folder, outside);
    // Root is not held back by permission bits, so the write would succeed and there would be no
    // failure to see.
    if (getuid() == 0 && std::string(c.name) == "a folder that cannot be written") continue;
    EventLog log(fixture.options(folder));
    log.warning("load-failed", {{"kind", "offline"}});
    log.warning("load-failed", {{"kind", "offline"}});
    EXPECT_EQ(contents(outside), "keep\n");
    // Both lines still reach the sink, and the failure is told once, with the path.
    ASSERT_EQ(fixture.warnings.size(), 3u);
    EXPECT_NE(fixture.warnings[1].find("cannot write the log " + folder + "/app.log: "),
              std::string::npos)
        << fixture.warnings[1];
  }
}

TEST(EventLog, FollowsTheFileWhenAnotherStartMovedItOn) {
  Folder root;
  Fixture fixture;
  EventLog log(fixture.options(root.path()));
  log.info("permission-decided", {{"kind", "notifications"}});
  // Stands in for another process turning the file over while this log is in use. A log that went
  // on writing to the file it had opened would add the second line to ".1".
  ASSERT_EQ(rename(log.path().c_str(), (log.path() + ".1").c_str()), 0);
  log.info("permission-decided", {{"kind", "camera"}});
  EXPECT_EQ(lines_of(log.path() + ".1").size(), 1u);
  const auto lines = lines_of(log.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("kind=\"camera\""), std::string::npos);
}

TEST(EventLog, WithoutAFolderKeepsNoFileButStillWarns) {
  Fixture fixture;
  EventLog log(fixture.options(""));
  EXPECT_EQ(log.path(), "");
  log.warning("load-failed", {{"kind", "offline"}});
  log.info("navigation-refused", {{"origin", "https://a"}});
  // The info line goes nowhere, and having no folder is not a failure, so there is no notice
  // either: one warning is all.
  ASSERT_EQ(fixture.warnings.size(), 1u);
  EXPECT_NE(fixture.warnings[0].find("warning load-failed kind=\"offline\""), std::string::npos);
}

}  // namespace
