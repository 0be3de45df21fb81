// The built-in interface `path` as a page reaches it: argument decoding and its failure texts,
// and the standard directories read from an environment and a user-dirs.dirs of the test's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "builtins/registry.hpp"
#include "calls/call_router.hpp"
#include "page_api_router_support.hpp"
#include "shell/command_args.hpp"
#include "shell/invoke.hpp"
#include "shell/policy.hpp"

namespace {

namespace fs = std::filesystem;
using shell::detail::Caller;

// One text field serves both outcomes, so a test has to look at resolved to tell a JSON answer
// from a rejection. A resolved string keeps its JSON quotes here, while a rejection is plain text.
struct Answer {
  bool resolved;
  std::string text;  // the JSON answer, or the rejection text
};

// Used on both sides of a call: to build payload strings and to build expected answers, so
// escaping is the same in each.
std::string quoted(const std::string& text) { return shell::json::string(text); }

// An access policy that admits the panel to the built-in default sets.
shell::policy::AccessPolicy panel_policy() {
  shell::policy::PolicyDescription description;
  description.catalogues.push_back(shell::policy::builtin_catalogue());
  shell::policy::AccessRule rule;
  rule.identifier = "main-window";
  // The window label and page address must match the Caller built in PathInterface::call, or its
  // calls would no longer be the ones this rule admits. Change them together.
  rule.windows = {"main"};
  rule.remote_pages = {"https://panel.vimel.test"};
  rule.permissions = {"shell:default"};
  description.rules.push_back(rule);
  auto policy = shell::policy::AccessPolicy::resolve(description);
  // This runs while the fixture's router_ member is being initialised, and gtest's ASSERT macros
  // need a function returning void, so a policy that fails to resolve is reported by throwing.
  if (!policy) throw std::runtime_error(policy.error());
  return std::move(*policy);
}

// Calls path.* through the page-call router, as an admitted panel page does.
class PathInterface : public ::testing::Test {
 protected:
  // Takes the operation without its "path." prefix, which is added here. The payload is JSON text
  // unless bytes is true, when the same string is sent as a raw byte payload.
  Answer call(const std::string& operation, std::string payload, bool bytes = false) {
    const std::string command = "path." + operation;
    // The recorder lives only as long as this function, so the answer has to arrive before
    // decide_and_route returns. A later answer would be missed by the check below.
    shell::testing::RecordingResponder responder;
    Caller caller{"https://panel.vimel.test", shell::Window("main"), shell::WebView("main"), true,
                  "token-1"};
    shell::testing::decide_and_route(router_, caller, command,
                                     bytes ? shell::Payload::bytes(std::move(payload))
                                           : shell::Payload::json(std::move(payload)),
                                     app_, bus_, responder.reply(command));
    // EXPECT rather than ASSERT, because this function returns a value. The test goes on after a
    // wrong count, with whatever was recorded last.
    EXPECT_EQ(responder.answers, 1) << command << " answers at once, once";
    return {responder.resolved, responder.text};
  }

  // Must stay above router_: members are initialised in declaration order, and router_ takes
  // main_queue_.pool() in its initialiser. Destruction runs in reverse, so the router goes first.
  shell::testing::MainQueue main_queue_;
  // The identifier io.vimel.desktop.volunteer given here is the last or next to last part of every
  // app_ directory the tests below expect.
  shell::detail::CallRouter router_{panel_policy(),
                                    [](shell::Invocation&) { return false; },
                                    {"Vimel-volunteer", "1.0.0", "io.vimel.desktop.volunteer"},
                                    "vimel://localhost",
                                    main_queue_.pool(),
                                    shell::detail::builtin_interfaces()};
  shell::testing::RecordingBus bus_;
  shell::AppHandle app_{std::make_shared<shell::testing::NullBackend>()};
};

TEST_F(PathInterface, StringOperationsDecodeTheirKeys) {
  struct Case {
    const char* operation;
    const char* payload;
    bool resolved;
    // The whole JSON answer when resolved is true, but only the required beginning of the
    // rejection text when it is false.
    std::string text;
  };
  // The parts are joined with slashes and then normalised: "/a", "b", "../c" gives /a/b/../c and
  // so /a/c. For resolve, "/srv", "a/./b", ".." gives /srv/a/./b/.., where ".." cancels b and
  // leaves /srv/a. normalize keeps a trailing slash, as /a/c/ shows, and joining no parts gives a
  // single dot.
  const Case cases[] = {
      {"join", R"({"paths": ["/a", "b", "../c"]})", true, quoted("/a/c")},
      // Escapes, spacing inside the array, and a name that holds a quote and a comma.
      {"join", "{\"paths\":[ \"a\\u002fb\" ,\t\"x\\\",y\" ]}", true, quoted("a/b/x\",y")},
      {"join", R"({"paths": []})", true, quoted(".")},
      {"resolve", R"({"paths": ["/srv", "a/./b", ".."]})", true, quoted("/srv/a")},
      {"normalize", R"({"path": "/a//b/../c/"})", true, quoted("/a/c/")},
      {"dirname", R"({"path": "/a/b/c"})", true, quoted("/a/b")},
      {"basename", R"({"path": "/a/b.txt"})", true, quoted("b.txt")},
      {"basename", R"({"path": "/a/b.txt", "ext": ".txt"})", true, quoted("b")},
      {"basename", R"({"path": "/a/b.txt", "ext": null})", true, quoted("b.txt")},
      {"extname", R"({"path": "archive.tar.gz"})", true, quoted(".gz")},
      {"is_absolute", R"({"path": "/a"})", true, "true"},
      {"is_absolute", R"({"path": "a"})", true, "false"},
      // Failures name the key and the command.
      {"join", "{}", false,
       "invalid args `paths` for command `path.join`: missing required key `paths`"},
      {"resolve", R"({"paths": "a"})", false,
       "invalid args `paths` for command `path.resolve`: invalid type: string, expected an array "
       "of strings"},
      {"join", R"({"paths": null})", false,
       "invalid args `paths` for command `path.join`: invalid type: null, expected an array of "
       "strings"},
      {"join", R"({"paths": ["a", 1]})", false,
       "invalid args `paths` for command `path.join`: invalid type: number at index 1, expected "
       "a string"},
      {"join", R"({"paths": [["a"]]})", false,
       "invalid args `paths` for command `path.join`: invalid type: array at index 0, expected "
       "a string"},
      {"normalize", "{}", false,
       "invalid args `path` for command `path.normalize`: missing required key `path`"},
      {"dirname", R"({"path": 7})", false,
       "invalid args `path` for command `path.dirname`: invalid type: number, expected a string"},
      {"basename", R"({"path": "a", "ext": false})", false,
       "invalid args `ext` for command `path.basename`: invalid type: boolean, expected a string"},
      {"is_absolute", R"({"path": ["/a"]})", false,
       "invalid args `path` for command `path.is_absolute`: invalid type: array, expected a "
       "string"},
      {"join", R"({"paths": ["a")", false,
       "invalid args `paths` for command `path.join`: the payload is not valid JSON: "},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.operation, c.payload);
    // All cases share these lines, so the operation and payload are streamed to show which row
    // failed.
    EXPECT_EQ(answer.resolved, c.resolved) << c.operation << " " << c.payload;
    if (c.resolved) {
      EXPECT_EQ(answer.text, c.text) << c.operation << " " << c.payload;
    } else {
      // The JSON reader's own reason follows an invalid payload's text.
      EXPECT_EQ(answer.text.substr(0, c.text.size()), c.text) << c.operation << " " << c.payload;
    }
  }
  // Path text is bounded: 1 MiB a string, or for all the parts of join and resolve together.
  const std::string mebibyte(std::size_t{1} << 20, 'a');
  // Exactly 1048576 bytes is still accepted, so the limit is inclusive. The text is one component
  // without slashes, which normalize returns unchanged.
  EXPECT_EQ(call("normalize", "{\"path\":" + quoted(mebibyte) + "}").text, quoted(mebibyte));
  // One byte more, 1048577, is refused.
  EXPECT_EQ(call("normalize", "{\"path\":" + quoted(mebibyte + "b") + "}").text,
            "invalid args `path` for command `path.normalize`: invalid value: a path of more than "
            "1048576 bytes");
  // The suffix has the same limit as the path, even though the path here is a single byte, and the
  // error names the key that was too long.
  EXPECT_EQ(call("basename", "{\"path\":\"a\",\"ext\":" + quoted(mebibyte + "b") + "}").text,
            "invalid args `ext` for command `path.basename`: invalid value: a path of more than "
            "1048576 bytes");
  // Two halves of 524288 bytes hold exactly 1048576 bytes of text, an amount accepted above as one
  // string. The refusal shows that the total for several parts counts more than their text alone.
  const std::string half(std::size_t{1} << 19, 'a');
  EXPECT_EQ(call("join", "{\"paths\":[" + quoted(half) + "," + quoted(half) + "]}").text,
            "invalid args `paths` for command `path.join`: invalid value: more than 1048576 bytes "
            "of paths");
  // Makes 1 + 1048576 parts that hold no text at all. Their refusal shows that the number of parts
  // is bounded too, not just the bytes in them.
  std::string many_empty = "{\"paths\":[\"\"";
  for (std::size_t i = 0; i < (std::size_t{1} << 20); ++i) many_empty += ",\"\"";
  EXPECT_FALSE(call("resolve", many_empty + "]}").resolved);

  // A raw byte payload has no keys to look up, so the call is rejected while decoding its first
  // argument, before any path work.
  Answer bytes = call("join", "\x01\x02", true);
  EXPECT_FALSE(bytes.resolved);
  EXPECT_EQ(bytes.text,
            "invalid args `paths` for command `path.join`: expected a JSON value for key `paths` "
            "but the call used a raw bytes payload");
}

TEST_F(PathInterface, ResolveStartsFromTheCurrentDirectory) {
  const std::string cwd = fs::current_path().string();
  // With no absolute part the current directory is the base: "x" is appended and "y/.." cancels
  // out. With no parts at all, the base itself is the answer.
  EXPECT_EQ(call("resolve", R"({"paths": ["x", "y/.."]})").text, quoted(cwd + "/x"));
  EXPECT_EQ(call("resolve", R"({"paths": []})").text, quoted(cwd));
}

// A private HOME and a clean XDG environment for each test, restored afterwards.
class Directories : public PathInterface {
 protected:
  // SetUp clears these and TearDown restores them. A test that sets any other variable would leak
  // it into the tests that run after it in the same process.
  static constexpr const char* kVariables[] = {
      "HOME",           "TMPDIR",         "XDG_CONFIG_HOME", "XDG_DATA_HOME",
      "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // Copied before unsetenv, since the pointer from getenv may not outlive a change to the
      // environment. A name left out of saved_ means the variable was not set, which TearDown
      // relies on.
      if (value) saved_[name] = value;
      unsetenv(name);
    }
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/path-interface-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    home_ = root_ + "/home";
    fs::create_directories(home_);
    // Has to come after the loop above, which unsets HOME along with the rest.
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : kVariables) {
      auto it = saved_.find(name);
      if (it == saved_.end()) {
        unsetenv(name);
      } else {
        setenv(name, it->second.c_str(), 1);
      }
    }
    // With an error_code remove_all reports a failed cleanup there instead of throwing, so
    // leftovers in the temporary directory do not fail a test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Answer directory(const std::string& name) {
    return call("resolve_directory", "{\"directory\":" + quoted(name) + "}");
  }
  void expect_directory(const std::string& name, const std::string& path) {
    Answer answer = directory(name);
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
    EXPECT_EQ(answer.text, quoted(path)) << name;
  }
  // Rejections are plain text, so the name is compared without JSON quotes, unlike the path in
  // expect_directory.
  void expect_not_available(const std::string& name) {
    Answer answer = directory(name);
    EXPECT_FALSE(answer.resolved) << name << ": " << answer.text;
    EXPECT_EQ(answer.text, "directory " + name + " is not available");
  }
  void write_user_dirs(const std::string& config_home, const std::string& text) {
    fs::create_directories(config_home);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call reads it. An existing file is replaced.
    std::ofstream(config_home + "/user-dirs.dirs") << text;
  }

  std::map<std::string, std::string> saved_;
  std::string root_;
  // Lies inside root_, so removing root_ clears both.
  std::string home_;
};

TEST_F(Directories, BaseDirectoriesDefaultUnderHome) {
  // Must equal the identifier passed to router_.
  const std::string id = "io.vimel.desktop.volunteer";
  const std::pair<const char*, std::string> expected[] = {
      {"home", home_},
      {"temp", "/tmp"},
      {"config", home_ + "/.config"},
      {"data", home_ + "/.local/share"},
      {"local_data", home_ + "/.local/share"},
      {"cache", home_ + "/.cache"},
      {"log", home_ + "/.local/state"},
      {"font", home_ + "/.local/share/fonts"},
      {"app_config", home_ + "/.config/" + id},
      {"app_data", home_ + "/.local/share/" + id},
      {"app_local_data", home_ + "/.local/share/" + id},
      {"app_cache", home_ + "/.cache/" + id},
      {"app_log", home_ + "/.local/state/" + id + "/logs"},
  };
  for (const auto& [name, path] : expected) expect_directory(name, path);
  // The one base directory without a default under the home: with XDG_RUNTIME_DIR unset there is
  // no answer.
  expect_not_available("runtime");
  // Nothing was created on the way.
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(Directories, BaseDirectoriesFollowTheEnvironmentAtEveryCall) {
  // The trailing slash here and the doubled slash in the next value are there to be tidied: the
  // answers below are expected without them.
  setenv("XDG_CONFIG_HOME", (root_ + "/conf/").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ + "//data").c_str(), 1);
  setenv("XDG_CACHE_HOME", "", 1);  // empty counts as unset
  setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  setenv("TMPDIR", (root_ + "/tmp/").c_str(), 1);
  expect_directory("config", root_ + "/conf");
  expect_directory("app_data", root_ + "/data/io.vimel.desktop.volunteer");
  expect_directory("font", root_ + "/data/fonts");
  expect_directory("cache", home_ + "/.cache");
  expect_directory("app_log", root_ + "/state/io.vimel.desktop.volunteer/logs");
  expect_directory("runtime", root_ + "/run");
  expect_directory("temp", root_ + "/tmp");

  // "app_data" and "font" were already answered from the earlier value, so the new answer shows
  // that the variable is read afresh and not kept from the first call.
  setenv("XDG_DATA_HOME", (root_ + "/other").c_str(), 1);
  expect_directory("data", root_ + "/other");
  // A relative value is where the toolkit puts the web view's data: under the current directory.
  setenv("XDG_CACHE_HOME", "rel/cache", 1);
  expect_directory("app_cache",
                   fs::current_path().string() + "/rel/cache/io.vimel.desktop.volunteer");
  // Asking for a directory answers its path without creating it.
  EXPECT_FALSE(fs::exists(root_ + "/other"));
}

TEST_F(Directories, UserDirectoriesFollowUserDirsDirs) {
  // Written as the desktop's tool writes the file, with the cases it must read with care.
  write_user_dirs(home_ + "/.config",
                  "# This file is written by xdg-user-dirs-update\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "  XDG_DOWNLOAD_DIR=\"$HOME/Down loads/\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Docs \\\"quoted\\\" \\$x\"\n"
                  "XDG_MUSIC_DIR=\"/srv/music\"\n"
                  "XDG_PICTURES_DIR=\"$HOME/\"\n"               // the home itself: not set
                  "XDG_VIDEOS_DIR=\"Videos\"\n"                 // relative: not a valid value
                  "XDG_TEMPLATES_DIR=\"$HOME/Templates\n"       // no closing quote
                  "#XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"     // a comment
                  "XDG_DESKTOP_DIR=\"$HOME/Work/../Desk\"\n");  // the last one counts
  // Two lines set the desktop. The later one wins, and its $HOME/Work/../Desk is normalised to
  // Desk under the home.
  expect_directory("desktop", home_ + "/Desk");
  // Spaces before the variable name are allowed, the space inside the value is kept and the
  // trailing slash is dropped.
  expect_directory("download", home_ + "/Down loads");
  // Backslash escapes are undone: \" becomes a plain quote, and \$ a literal dollar sign, so $x
  // stays as text and is not expanded.
  expect_directory("document", home_ + "/Docs \"quoted\" $x");
  expect_directory("music", "/srv/music");
  expect_not_available("picture");
  expect_not_available("video");
  expect_not_available("template");
  expect_not_available("public");
  EXPECT_FALSE(fs::exists(home_ + "/Desk"));

  // The file is found under XDG_CONFIG_HOME when that is set.
  setenv("XDG_CONFIG_HOME", (root_ + "/conf").c_str(), 1);
  // The file under the home's .config still exists and still names a desktop, so this refusal
  // shows there is no falling back to it.
  expect_not_available("desktop");
  write_user_dirs(root_ + "/conf", "XDG_PUBLICSHARE_DIR=\"$HOME/Pub\"\n");
  // $HOME in the file still means the home directory, not the directory the file was found in.
  expect_directory("public", home_ + "/Pub");
}

TEST_F(Directories, WithoutHomeTheHomeIsTheUsersEntry) {
  unsetenv("HOME");
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid returns storage that a later call may overwrite, and the
  // calls below look up the user's home again.
  std::string expected = entry->pw_dir;
  while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
  expect_directory("home", expected);
  // The other defaults are built on the same fallback home, not just "home" itself.
  expect_directory("app_cache", expected + "/.cache/io.vimel.desktop.volunteer");
}

TEST_F(Directories, AFifoInPlaceOfUserDirsDirsIsNotRead) {
  fs::create_directories(home_ + "/.config");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // ASSERT matters: without the FIFO the file would simply be absent, and the check below would
  // pass for the wrong reason.
  ASSERT_EQ(mkfifo((home_ + "/.config/user-dirs.dirs").c_str(), 0600), 0);
  expect_not_available("desktop");  // returns at once instead of waiting for a writer
}

TEST_F(Directories, UnknownNamesAreRefused) {
  // Names match exactly: case counts, so "Home" is not "home", and the "app_" prefix alone names
  // nothing.
  for (const char* name : {"nope", "Home", "app_", ""}) {
    Answer answer = directory(name);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, std::string("unknown directory ") + name);
  }
  // A missing key fails in argument decoding, so it gets the general "invalid args" text and not
  // the "unknown directory" one.
  Answer missing = call("resolve_directory", "{}");
  EXPECT_EQ(missing.text,
            "invalid args `directory` for command `path.resolve_directory`: missing required key "
            "`directory`");
}

}  // namespace
