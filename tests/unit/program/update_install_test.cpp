// The installer hand-off: the signature check with keys and signatures made by the publisher's
// tool at test time, the start by kind, and the exit afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "shell/os_error.hpp"
#include "update/exit_timer.hpp"
#include "update/update_commands.hpp"
#include "update_test_support.hpp"

#ifndef VIMEL_TEST_MINISIGN
// Lets the file compile when the build names no tool.
#define VIMEL_TEST_MINISIGN ""
#endif

namespace vimel {
namespace {

using namespace update_test;

// The trailing slash matters because publish() joins the parts as plain text: base, then
// "pkg.deb", then ".minisig".
constexpr const char* kSignatureBase = "https://panel.vimel.test/app/desktop/updates/";

// A key pair made with the publisher's tool.
struct KeyPair {
  // A path and not the key itself, so it is usable only while keys_dir_ exists; sign() hands it to
  // the tool.
  fs::path secret;
  std::string public_line;  // the base64 line of the public key file
};

// Runs installs against a recording backend and a signature source filled by the test. The usual
// order is receive() to store the file, publish() with the result of sign() to offer its
// signature, then vimel_update_install() and a look at what was started and whether an exit was
// requested. Key pairs are made once per suite; the temporary directory, download state, settings
// and backend are new for each test.
class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come first, since make_key() writes into this directory. The settings carry the public
    // half of trusted_; other_ makes signatures that are well formed but belong to a key the
    // settings do not name.
    keys_dir_ = new TempDir();
    trusted_ = new KeyPair(make_key("trusted"));
    other_ = new KeyPair(make_key("other"));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete other_;
    delete keys_dir_;
  }

  static KeyPair make_key(const std::string& label) {
    const fs::path pub = keys_dir_->path() / (label + ".pub");
    const fs::path sec = keys_dir_->path() / (label + ".key");
    std::string output;
    // -W makes a key without a password, so neither this call nor the later signing stops at a
    // prompt.
    const int status = run_program(
        {VIMEL_TEST_MINISIGN, "-G", "-W", "-p", pub.string(), "-s", sec.string()}, &output);
    if (status != 0) throw std::runtime_error("key generation failed: " + output);
    std::string text = read_file(pub);
    // The public key file has a comment line followed by the key line. Skipping past the first
    // line break and trimming trailing line ends leaves just the base64 text that the settings
    // expect.
    std::string line = text.substr(text.find('\n') + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return {sec, line};
  }

  void SetUp() override {
    // The whole search path of the hand-off: only what these tests put there (a recording file
    // opener, when a test installs one) and the two tools its script uses. A file opener of the
    // machine must not answer in its place.
    if (const char* path = ::getenv("PATH")) original_path_ = path;
    fake_bin_ = tmp_.path() / "bin";
    fs::create_directories(fake_bin_);
    for (const char* tool : {"readlink", "mv"}) {
      // find_program() reads original_path_, so that must be set before this loop. A missing tool
      // throws here, before the test body starts.
      fs::create_symlink(find_program(tool), fake_bin_ / tool);
    }
    // Built here and not in the member's initializer because fake_bin_ has no value until SetUp
    // runs.
    path_env_.emplace("PATH", fake_bin_.string());
    settings_.public_key = trusted_->public_line;
    settings_.signature_url = kSignatureBase;
    // The versions signed in the tests are measured against this one: 1.0.1 and 1.0.1-beta.2 are
    // newer, 1.0.0-rc.1 is older, and 1.0.0+rebuild counts as equal.
    settings_.running_version = "1.0.0";
    // Settings and fixture share one object, so a signature published later is seen by the
    // install. A test that replaces source_ must assign it here again.
    settings_.signature_source = source_;
  }

  // Signs `content` as the tool does, answering the signature file's text.
  std::string sign(const std::string& content, const std::string& comment, const KeyPair& key,
                   bool legacy = false) {
    TempDir scratch;
    // The signed file has a fixed neutral name, so the package name reaches the signature only
    // through the trusted comment passed with -t.
    const fs::path file = scratch.path() / "installer";
    const fs::path signature = scratch.path() / "installer.minisig";
    write_file(file, content);
    std::vector<std::string> argv = {
        VIMEL_TEST_MINISIGN, "-S", "-s",   key.secret.string(), "-m", file.string(), "-x",
        signature.string(),  "-t", comment};
    // Selects the tool's older format, which signs the content itself and not a hash of it. The
    // installer is expected to refuse that kind even with the right key.
    if (legacy) argv.push_back("-l");
    std::string output;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(run_program(argv, &output), 0) << output;
    return read_file(signature);
  }

  // Receives `content` as `name` through begin and one chunk.
  std::string receive(const std::string& name, const std::string& content) {
    // The announced size equals the content's size, so the single chunk completes the download. If
    // begin fails, the test is marked as failed and the answer is an empty path.
    auto path = vimel_update_begin(state_, name, content.size());
    EXPECT_TRUE(path.ok()) << path.error();
    auto received = vimel_update_chunk(app(), state_, encode_base64(content));
    EXPECT_TRUE(received.ok()) << received.error();
    return path.ok() ? *path : std::string();
  }

  void publish(const std::string& name, const std::string& signature) {
    source_->serve(std::string(kSignatureBase) + name + ".minisig", signature);
  }

  // A recording file opener first on PATH: it writes its arguments and where its output goes.
  fs::path install_recording_opener() {
    const fs::path record = tmp_.path() / "opener-record";
    // The shell keeps $$ as its own process id inside $(...), so readlink sees where the script's
    // output goes and not the pipe of the substitution. The record holds one argument per line,
    // then the two output targets. It is written under a .part name and then renamed in the same
    // directory, so a test waiting for the record cannot read half of it.
    write_file(fake_bin_ / "xdg-open",
               "#!/bin/sh\n"
               "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
               "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
               " echo \"$out\"; echo \"$err\"; } > '" +
                   record.string() +
                   ".part'\n"
                   "mv '" +
                   record.string() + ".part' '" + record.string() + "'\n",
               0755);
    return record;
  }

  // Each call makes a new handle, but all share backend_, so exit requests from any of them end up
  // in one list.
  shell::AppHandle app() { return shell::AppHandle(backend_); }

  // A program of the machine, looked up on the search path the test started with.
  fs::path find_program(const std::string& name) const {
    // Uses the saved path because PATH itself now names only fake_bin_. Empty entries, which would
    // mean the current directory, are passed over, and a name found nowhere throws.
    std::stringstream folders(original_path_.empty() ? "/usr/bin:/bin" : original_path_);
    for (std::string folder; std::getline(folders, folder, ':');) {
      const fs::path candidate = fs::path(folder) / name;
      if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(name + " not found on PATH");
  }

  static TempDir* keys_dir_;
  static KeyPair* trusted_;
  static KeyPair* other_;

  TempDir tmp_;
  // Must be declared after tmp_, whose path it needs during construction. Members are destroyed in
  // reverse order, so this one also goes before the directory does.
  ScopedEnv tmpdir_env_{"TMPDIR", tmp_.path().string()};
  std::optional<ScopedEnv> path_env_;
  std::string original_path_;
  fs::path fake_bin_;
  DownloadState state_;
  std::shared_ptr<RecordingBackend> backend_ = std::make_shared<RecordingBackend>();
  std::shared_ptr<TableSignatureSource> source_ = std::make_shared<TableSignatureSource>();
  UpdateSettings settings_;
};

TempDir* Install::keys_dir_ = nullptr;
KeyPair* Install::trusted_ = nullptr;
KeyPair* Install::other_ = nullptr;

TEST_F(Install, SignedPackageReachesTheFileOpenerThenTheProgramExits) {
  const fs::path record = install_recording_opener();
  const std::string content = "a package\n";
  const std::string path = receive("pkg.deb", content);
  publish("pkg.deb", sign(content, "timestamp:1 file:pkg.deb version:1.0.1", *trusted_));

  auto result = vimel_update_install(settings_, app(), state_);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, path);
  // Comparing the whole list shows that exactly one address was asked for, made of the base, the
  // file name and .minisig.
  EXPECT_EQ(source_->requested(),
            std::vector<std::string>{std::string(kSignatureBase) + "pkg.deb.minisig"});
  ASSERT_TRUE(wait_for_file(record));
  // The path is the only argument, and both output streams of the opener lead to /dev/null.
  EXPECT_EQ(read_file(record), path + "\n/dev/null\n/dev/null\n");
  // The exit request may come after the install has answered, so the list of codes is read only
  // after this wait.
  ASSERT_TRUE(backend_->wait_for_exit_request());
  EXPECT_EQ(backend_->exit_codes(), std::vector<int>{0});
  // The record is left as it was.
  auto lock = state_.lock();
  ASSERT_TRUE(lock.download().has_value());
  // A finished install does not clear the download: the count is still the 10 bytes of the
  // content.
  EXPECT_EQ(lock.download()->received, content.size());
}

// While an install verifies the file (off the UI thread), begin, chunk and another install are
// refused and change nothing: the file verified and started is the one that was measured.
TEST_F(Install, DownloadStateIsGuardedWhileTheInstallerIsVerified) {
  const fs::path record = install_recording_opener();
  const std::string content = "a package\n";
  const std::string path = receive("pkg.deb", content);
  publish("pkg.deb", sign(content, "file:pkg.deb version:1.0.1", *trusted_));

  // Calling prepare, verify and finish by hand holds the install open between the steps, so the
  // test can try the other commands at a fixed point without a second thread or any timing.
  auto pending = prepare_install(state_);
  ASSERT_TRUE(pending.ok()) << pending.error();
  auto begin_same = vimel_update_begin(state_, "pkg.deb", 0);
  auto begin_other = vimel_update_begin(state_, "other.deb", 0);
  auto chunk = vimel_update_chunk(app(), state_, "QUJD");
  auto again = vimel_update_install(settings_, app(), state_);
  // All four calls must give the same refusal, whether they name the file being verified, another
  // file, more data or a second install.
  for (const std::string& text :
       {begin_same.error(), begin_other.error(), chunk.error(), again.error()}) {
    EXPECT_EQ(text, kBeingVerified);
  }
  // The error texts alone would not show that nothing was touched. A begin that got through could
  // have emptied pkg.deb or created other.deb beside it.
  EXPECT_EQ(read_file(path), content);
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path() / "other.deb"));

  // Verification is given the settings and the pending install but not the download state;
  // finish_install() receives the outcome together with the state and ends the guard.
  auto verified = verify_install(settings_, **pending);
  auto result = finish_install(app(), state_, **pending, std::move(verified));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, path);
  ASSERT_TRUE(wait_for_file(record));
  // Once the install is done, the state takes pieces again.
  EXPECT_TRUE(vimel_update_chunk(app(), state_, "QUJD").ok());
}

// A failed verification ends the guard too.
TEST_F(Install, FailedVerificationEndsTheGuard) {
  const std::string content = "a package\n";
  receive("pkg.deb", content);
  auto pending = prepare_install(state_);
  ASSERT_TRUE(pending.ok()) << pending.error();
  // Nothing was published for this file, so verification fails for want of a signature.
  // finish_install() must still release the state on that path, or the download could not be used
  // again.
  auto result = finish_install(app(), state_, **pending, verify_install(settings_, **pending));
  EXPECT_EQ(result.error(), "installer signature unavailable");
  EXPECT_TRUE(vimel_update_chunk(app(), state_, "QUJD").ok());
}

TEST_F(Install, AppImageIsMadeExecutableAndStartedWithoutArguments) {
  const fs::path marker = tmp_.path() / "started";
  // The script writes its argument count, so the expected text "0" means it was started with no
  // arguments.
  const std::string script = "#!/bin/sh\necho \"$#\" > '" + marker.string() + "'\n";
  const std::string path = receive("App.AppImage", script);
  publish("App.AppImage", sign(script, "file:App.AppImage version:1.1.0", *trusted_));

  auto result = vimel_update_install(settings_, app(), state_);
  ASSERT_TRUE(result.ok()) << result.error();
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask 07777 keeps the set-id and sticky bits along with the permissions, so the mode must
  // be exactly 0755 with none of those set.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // The shell creates the marker when it opens the redirection, which is before echo writes into
  // it, so the file can exist while still empty.
  ASSERT_TRUE(wait_for_file(marker));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the script finish writing
  EXPECT_EQ(read_file(marker), "0\n");
  ASSERT_TRUE(backend_->wait_for_exit_request());
  EXPECT_EQ(backend_->exit_codes(), std::vector<int>{0});
}

// A compiled program (as a real AppImage is) is started from the verified descriptor: it sees
// its path as argv[0] and its own file at that path.
TEST_F(Install, CompiledAppImageSeesItsPathAndItsOwnFile) {
  // A program of the system that runs until it is ended, given no arguments.
  const std::string content = read_file(find_program("yes"));
  ASSERT_FALSE(content.empty());
  const std::string path = receive("Tool.AppImage", content);
  publish("Tool.AppImage", sign(content, "file:Tool.AppImage version:1.0.1", *trusted_));
  auto result = vimel_update_install(settings_, app(), state_);
  ASSERT_TRUE(result.ok()) << result.error();

  pid_t started = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The process id is not handed back by the install, so the program is found by the exe link of
  // each process in /proc. The received file has a path of its own, so the machine's own copy of
  // the tool does not match.
  while (started == 0 && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // Processes can end during the scan or belong to other users. With an error code, an
      // unreadable link gives an empty path that matches nothing, where the other overload would
      // throw.
      std::error_code error;
      if (fs::read_symlink(entry.path() / "exe", error) == path) started = std::stoi(name);
    }
    if (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(started, 0) << "the installer did not start";
  const std::string proc = "/proc/" + std::to_string(started);
  // Its arguments appear a moment after its file does.
  std::string cmdline;
  while ((cmdline = read_file(proc + "/cmdline")).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::error_code error;
  // Read before the kill, because the descriptor links disappear with the process.
  const fs::path image = fs::read_symlink(proc + "/fd/3", error);
  ::kill(started, SIGKILL);
  // The kernel ends each argument with a zero byte, so the path and one zero byte mean there is an
  // argv[0] and nothing after it.
  EXPECT_EQ(cmdline, path + std::string(1, '\0'));
  EXPECT_EQ(image, path);  // the verified descriptor, kept for it
  ASSERT_TRUE(backend_->wait_for_exit_request());
}

TEST_F(Install, ExeThatCannotRunAnswersTheSystemsTextAndTheProgramStays) {
  const std::string content = "MZ not really a program";
  receive("Setup.exe", content);
  publish("Setup.exe", sign(content, "file:Setup.exe version:2.0.0", *trusted_));
  auto result = vimel_update_install(settings_, app(), state_);
  ASSERT_FALSE(result.ok());
  // EACCES is what the system answers when a file without execute permission is started. The
  // signature is valid and the version newer, so the error comes from the start and not from
  // verification.
  EXPECT_EQ(result.error(), shell::os_error_text(EACCES));
  EXPECT_TRUE(backend_->exit_codes().empty());
}

TEST_F(Install, MissingFileOpenerAnswersTheSystemsText) {
  const std::string content = "a package\n";
  receive("pkg.deb", content);
  publish("pkg.deb", sign(content, "file:pkg.deb version:1.0.1", *trusted_));
  // Checks the setup itself: an opener left in the folder would make the expected failure
  // meaningless.
  ASSERT_FALSE(fs::exists(fake_bin_ / "xdg-open"));
  auto result = vimel_update_install(settings_, app(), state_);  // PATH has no xdg-open
  ASSERT_FALSE(result.ok());
  // ENOENT is the answer when no folder on PATH holds the program. The caller gets that system
  // text, and no exit is requested.
  EXPECT_EQ(result.error(), shell::os_error_text(ENOENT));
  EXPECT_TRUE(backend_->exit_codes().empty());
}

TEST_F(Install, RefusalsStartNothing) {
  const std::string content = "a package\n";
  // The signature is made by a function so that the signing tool runs when its case is reached,
  // inside that case's trace. A null configure leaves the settings as the loop prepared them.
  struct Case {
    const char* label;
    std::function<std::optional<std::string>()> signature;  // nothing: none published
    std::function<void(UpdateSettings&)> configure;
    const char* error;
  };
  // The comment is captured by value because the parameter ends when signed_as returns, while the
  // inner function is called later from the loop. The content is captured by reference and
  // outlives the table.
  auto signed_as = [&](std::string comment) {
    return [this, &content, comment]() -> std::optional<std::string> {
      return sign(content, comment, *trusted_);
    };
  };
  // Cases that expect "not newer" carry a valid signature and well-formed tokens, so the version
  // comparison alone decides. For 0.9.12 the leading 0 against 1 settles it, whatever the 12 says;
  // a pre-release sorts before its release, and build metadata has no weight in the order.
  const std::vector<Case> cases = {
      {"signature of other content",
       [&]() -> std::optional<std::string> {
         return sign("other content", "file:pkg.deb version:1.0.1", *trusted_);
       },
       nullptr, "installer signature invalid"},
      {"legacy signature kind",
       [&]() -> std::optional<std::string> {
         return sign(content, "file:pkg.deb version:1.0.1", *trusted_, true);
       },
       nullptr, "installer signature invalid"},
      {"another key",
       [&]() -> std::optional<std::string> {
         // A correct signature over the right content and comment, so the key is the only thing
         // wrong.
         return sign(content, "file:pkg.deb version:1.0.1", *other_);
       },
       nullptr, "installer signature invalid"},
      {"trusted comment changed after signing",
       [&]() -> std::optional<std::string> {
         std::string s = sign(content, "file:pkg.deb version:1.0.1", *trusted_);
         // The replaced text and its substitute are both 13 characters long, so the file keeps its
         // layout and only the claimed version changes. The tool signs the trusted comment too,
         // which is why the edit must be noticed.
         s.replace(s.find("version:1.0.1"), 13, "version:9.9.9");
         return s;
       },
       nullptr, "installer signature invalid"},
      {"not a signature file",
       []() -> std::optional<std::string> { return std::string("<html>not found</html>"); },
       nullptr, "installer signature invalid"},
      {"comment names another file", signed_as("file:other.deb version:1.0.1"), nullptr,
       "installer signature invalid"},
      {"comment names the file in another case", signed_as("file:PKG.deb version:1.0.1"), nullptr,
       "installer signature invalid"},
      {"no file token", signed_as("version:1.0.1"), nullptr, "installer signature invalid"},
      {"no version token", signed_as("file:pkg.deb"), nullptr, "installer signature invalid"},
      {"two file tokens", signed_as("file:pkg.deb file:pkg.deb version:1.0.1"), nullptr,
       "installer signature invalid"},
      {"two version tokens", signed_as("file:pkg.deb version:1.0.1 version:1.0.2"), nullptr,
       "installer signature invalid"},
      {"version with a v", signed_as("file:pkg.deb version:v1.0.1"), nullptr,
       "installer signature invalid"},
      {"equal version", signed_as("file:pkg.deb version:1.0.0"), nullptr,
       "installer is not newer than this version"},
      {"older version", signed_as("file:pkg.deb version:0.9.12"), nullptr,
       "installer is not newer than this version"},
      {"pre-release of this version", signed_as("file:pkg.deb version:1.0.0-rc.1"), nullptr,
       "installer is not newer than this version"},
      {"only build metadata differs", signed_as("file:pkg.deb version:1.0.0+rebuild"), nullptr,
       "installer is not newer than this version"},
      {"no signature on the server", []() -> std::optional<std::string> { return std::nullopt; },
       nullptr, "installer signature unavailable"},
      {"no signature source", signed_as("file:pkg.deb version:1.0.1"),
       [](UpdateSettings& s) { s.signature_source = nullptr; }, "installer signature unavailable"},
      {"no key configured", signed_as("file:pkg.deb version:1.0.1"),
       [](UpdateSettings& s) { s.public_key.clear(); }, "update signing key not configured"},
      {"malformed key", signed_as("file:pkg.deb version:1.0.1"),
       [](UpdateSettings& s) { s.public_key = "RWQnot-a-key"; },
       "update signing key not configured"},
  };
  // Installed once for all cases and checked after the loop: a start in any of them would leave
  // the record behind.
  const fs::path record = install_recording_opener();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starting the same name again also requires that the previous refusal released the download
    // state; otherwise begin would report that the file is being verified.
    receive("pkg.deb", content);
    // A new source drops the signature of the case before, which the "no signature on the server"
    // case depends on. The source and the key are set again in each round because configure may
    // have cleared or changed them.
    source_ = std::make_shared<TableSignatureSource>();
    settings_.signature_source = source_;
    settings_.public_key = trusted_->public_line;
    if (auto signature = c.signature()) publish("pkg.deb", *signature);
    // Runs after the reset and after publishing, so it has the last word on the settings.
    if (c.configure) c.configure(settings_);
    auto result = vimel_update_install(settings_, app(), state_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(backend_->exit_codes().empty());
}

TEST_F(Install, TabsSeparateCommentTokens) {
  const fs::path record = install_recording_opener();
  const std::string content = "tabbed\n";
  receive("pkg.deb", content);
  // Covers two things at once: a tab between the tokens, and a pre-release that is still newer,
  // since 1.0.1-beta.2 comes after 1.0.0.
  publish("pkg.deb", sign(content, "file:pkg.deb\tversion:1.0.1-beta.2", *trusted_));
  auto result = vimel_update_install(settings_, app(), state_);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(wait_for_file(record));
  EXPECT_TRUE(backend_->wait_for_exit_request());
}

TEST_F(Install, UpdateDirectoryMadeUnsafeAfterTheDownloadIsRefused) {
  const std::string content = "a package\n";
  const std::string path = receive("pkg.deb", content);
  publish("pkg.deb", sign(content, "file:pkg.deb version:1.0.1", *trusted_));
  const fs::path dir = fs::path(path).parent_path();
  ::chmod(dir.c_str(), 0777);
  // The directory was acceptable when the file was received, so this refusal shows that its
  // permissions are checked again at install time. The signature is valid and cannot be the cause.
  auto result = vimel_update_install(settings_, app(), state_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "update directory " + dir.string() + " is writable by other users");
  ::chmod(dir.c_str(), 0700);
}

// The exit test runs in a child process whose memory the parent cannot read, so the clean-up
// reports itself on standard error, which the death test compares.
class ExitBackend : public RecordingBackend {
 public:
  void cleanup_before_exit() override { std::fputs("clean-up ran\n", stderr); }
};

TEST(ExitAfterHandOff, EndsTheProcessItselfWhenTheLoopIsGone) {
  // This style runs the test binary anew for the child instead of only forking. A fork copies just
  // the calling thread, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto backend = std::make_shared<ExitBackend>();
  // Makes the backend turn down the exit request, so exit_after has to run the clean-up and end
  // the process with code 0 itself.
  backend->exit_succeeds = false;
  shell::AppHandle app(backend);
  EXPECT_EXIT(exit_after(app, std::chrono::milliseconds(1)), ::testing::ExitedWithCode(0),
              "clean-up ran");
}

TEST(ExitAfterHandOff, AnUnarmedTimerNeverExits) {
  // Both timers report to this one backend, so a request from either would appear in the same
  // list. The unarmed timer is destroyed at the end of its block, before the second one is made.
  auto backend = std::make_shared<RecordingBackend>();
  { ExitTimer timer(shell::AppHandle(backend), std::chrono::milliseconds(0)); }
  ExitTimer armed(shell::AppHandle(backend), std::chrono::milliseconds(0));
  armed.arm();
  ASSERT_TRUE(backend->wait_for_exit_request());
  // Only the armed timer asked: the request of the other one would have come first.
  EXPECT_EQ(backend->exit_codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace vimel
