// The download commands against the real file system: begin, chunk, the private directory,
// poisoning, write failures, and the install checks that come before the signature.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <stdexcept>

#include "shell/os_error.hpp"
#include "update/update_commands.hpp"
#include "update/update_directory.hpp"
#include "update_test_support.hpp"

namespace vimel {
namespace {

using namespace update_test;

// Each test gets its own temporary folder with TMPDIR pointing at it, so the directory the
// commands create lands under tmp_ and can be inspected on disk. A test usually drives begin, then
// chunk, then install on the one state_, and checks three places: the files, the record held in
// the state, and the events and exit codes the backend collected. begin has to run first, because
// chunk and install answer "no download in progress" without a record. Tests that need a special
// folder layout set TMPDIR again and bring a DownloadState of their own.
class Download : public ::testing::Test {
 protected:
  Download() : tmpdir_env_("TMPDIR", tmp_.path().string()) {}

  // Built from tmp_, not from the current TMPDIR, so a test that sets TMPDIR again has to spell
  // out its expected path itself.
  fs::path update_dir() const { return tmp_.path() / "vimel-update"; }
  shell::AppHandle app() { return shell::AppHandle(backend_); }

  // A refused begin is recorded as a non-fatal failure and gives an empty path, so the test goes
  // on. Tests that expect a refusal call vimel_update_begin directly. A total of 0 means that no
  // size was announced.
  std::string begin(const std::string& name, std::uint64_t total = 0) {
    auto path = vimel_update_begin(state_, name, total);
    EXPECT_TRUE(path.ok()) << path.error();
    return path.ok() ? *path : std::string();
  }
  // Encodes the bytes first, so tests of malformed or oddly padded text pass their own string to
  // vimel_update_chunk. The result is handed back unchecked because many callers expect a failure.
  shell::Result<std::uint64_t> chunk(const std::string& bytes) {
    return vimel_update_chunk(app(), state_, encode_base64(bytes));
  }
  // Returns a copy made under the lock and releases the lock on return, so a test can compare it
  // and then run further commands.
  std::optional<DownloadRecord> record() {
    auto lock = state_.lock();
    return lock.download();
  }

  // Must stay declared before tmpdir_env_: members are initialised in declaration order, and the
  // constructor reads tmp_.path() to set TMPDIR.
  TempDir tmp_;
  ScopedEnv tmpdir_env_;
  DownloadState state_;
  // Every handle from app() shares this one backend, so events add up over the whole test and the
  // counts checked later include earlier pieces.
  std::shared_ptr<RecordingBackend> backend_ = std::make_shared<RecordingBackend>();
  UpdateSettings settings_;
};

TEST_F(Download, BeginCreatesAnEmptyFileInThePrivateDirectory) {
  // Only the last component of the name is kept: "../../x.deb" becomes "x.deb" inside the private
  // directory instead of climbing two folders up.
  const std::string path = begin("../../x.deb", 42);
  EXPECT_EQ(path, (update_dir() / "x.deb").string());
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  struct stat info;
  ASSERT_EQ(::stat(update_dir().c_str(), &info), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode has to
  // be exactly 0700 with none of those set.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  auto r = record();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->path, update_dir() / "x.deb");
  EXPECT_EQ(r->total, 42u);
  EXPECT_EQ(r->received, 0u);
}

TEST_F(Download, BeginCreatesMissingParentsOfTheTemporaryDirectory) {
  // Neither "a" nor "a/b" exists yet, so begin has to make both before its own directory.
  ScopedEnv nested("TMPDIR", (tmp_.path() / "a" / "b").string());
  auto path = vimel_update_begin(state_, "x.deb", 0);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, (tmp_.path() / "a" / "b" / "vimel-update" / "x.deb").string());
}

TEST_F(Download, BeginRefusesBadNamesWithoutTouchingTheState) {
  // Gives the state a record first, so that a refused begin would have something to overwrite.
  begin("first.deb");
  for (const auto& [name, error] : std::vector<std::pair<std::string, std::string>>{
           {"dir/", "bad installer name"}, {"..deb", "unsupported installer kind"}}) {
    auto result = vimel_update_begin(state_, name, 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), error);
  }
  // Both refusals must come before the record is replaced; otherwise a bad name would end the
  // download already under way.
  EXPECT_EQ(record()->path, update_dir() / "first.deb");
}

TEST_F(Download, BeginDoesNotFollowALinkAtTheInstallerName) {
  // The first begin makes the private directory, so that the link can then be planted at the very
  // name the second begin will open.
  begin("x.deb");
  const fs::path target = tmp_.path() / "precious";
  write_file(target, "keep me");
  fs::remove(update_dir() / "x.deb");
  fs::create_symlink(target, update_dir() / "x.deb");
  auto result = vimel_update_begin(state_, "x.deb", 0);
  ASSERT_FALSE(result.ok());
  // ELOOP is what open gives when it is told not to follow a link in the last component. Following
  // it would have emptied the target, since begin truncates an existing file.
  EXPECT_EQ(result.error(), shell::os_error_text(ELOOP));
  EXPECT_EQ(read_file(target), "keep me");
}

TEST_F(Download, BeginTwiceWithTheSameNameTruncates) {
  const std::string path = begin("x.deb", 6);
  ASSERT_TRUE(chunk("abcdef").ok());
  // The second begin starts over completely: the six bytes on disk go, the count returns to 0 and
  // the announced size changes from 6 to 3.
  EXPECT_EQ(begin("x.deb", 3), path);
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(record()->received, 0u);
  EXPECT_EQ(record()->total, 3u);
}

TEST_F(Download, BeginWithAnotherNameLeavesTheFirstFile) {
  const std::string first = begin("one.deb");
  ASSERT_TRUE(chunk("abc").ok());
  const std::string second = begin("two.AppImage");
  // Only the record moves to the new name. The earlier file stays on disk with its bytes, and
  // later pieces no longer reach it.
  EXPECT_EQ(read_file(first), "abc");
  EXPECT_EQ(fs::file_size(second), 0u);
  EXPECT_EQ(record()->path, update_dir() / "two.AppImage");
}

TEST_F(Download, ChunkBeforeBegin) {
  auto result = chunk("abc");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no download in progress");
  // Progress is reported only for pieces that were stored, so a refused piece must leave the
  // backend without events.
  EXPECT_TRUE(backend_->events().empty());
}

TEST_F(Download, ChunksAppendCountAndReportProgress) {
  const std::string path = begin("x.deb", 3);
  // "QQ==" is "A" and "QkM=" is "BC". Each piece is decoded by itself, so padding may end a piece
  // in the middle of the file.
  auto first = vimel_update_chunk(app(), state_, "QQ==");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 1u);
  auto second = vimel_update_chunk(app(), state_, "QkM=");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 3u);
  EXPECT_EQ(read_file(path), "ABC");
  const auto events = backend_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "vimel://update-progress");
  // One byte of three is 33.3 percent, reported as the whole number 33. The JSON is compared as
  // text, so the order of its keys matters too.
  EXPECT_EQ(events[0].second, R"({"received":1,"total":3,"percent":33})");
  EXPECT_EQ(events[1].second, R"({"received":3,"total":3,"percent":100})");
}

TEST_F(Download, BadBase64WritesNothing) {
  const std::string path = begin("x.deb");
  // The first group, "QUJD", is valid and decodes to "ABC", yet none of it may stay once the "-"
  // after it is found.
  auto result = vimel_update_chunk(app(), state_, "QUJD-");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "bad base64");
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(record()->received, 0u);
  EXPECT_TRUE(backend_->events().empty());
}

// Pieces of any size go to the file a block at a time: small and large ones in turn (one of
// many blocks after small ones, small ones after it, pieces ending at and just past a block's
// end), and texts whose last group is partial, padded or followed by anything after its "=".
TEST_F(Download, PiecesOfAnySizeAppendWhole) {
  // Sizes are written in terms of the block constant so that they still fall on and around block
  // ends if its value changes.
  constexpr std::size_t kBlock = DownloadLock::kAppendBlock;
  const std::string path = begin("x.deb");
  std::string expected;
  std::uint64_t count = 0;
  std::uint32_t seed = 7;
  auto random_piece = [&seed](std::size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed makes every run use the same bytes, and capturing it by reference makes each
    // piece differ from the last. The unsigned arithmetic wraps by definition, and the shift takes
    // higher bits because the low bits of such a generator repeat quickly.
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
  };
  for (std::size_t size : {std::size_t{5}, 4 * kBlock + 7, std::size_t{1}, kBlock, kBlock + 1,
                           kBlock / 3 * 4 + 2, std::size_t{0}, 2 * kBlock - 1, std::size_t{3}}) {
    SCOPED_TRACE(size);
    const std::string piece = random_piece(size);
    std::string text = encode_base64(piece);
    // Five bytes encode with one "=" of their own, so the added text comes after it. Three bytes
    // encode without padding, so the added "=" is the first one and follows a whole group.
    if (size % 2 == 1) text += "=and then anything, -!";  // ends at its first "="
    // Line breaks inside the text are skipped. For size 0 the text is nothing but the line break,
    // which must succeed and leave the count as it was.
    if (size % 3 == 0) text.insert(text.size() / 2, "\r\n");
    auto result = vimel_update_chunk(app(), state_, text);
    ASSERT_TRUE(result.ok()) << result.error();
    expected += piece;
    count += size;
    EXPECT_EQ(*result, count);
  }
  // An unpadded final group of three symbols after a text of many blocks gives two bytes.
  const std::string last = random_piece(kBlock / 3 * 3);
  // The random part is a multiple of three bytes long, so its encoding has no padding and "QUI"
  // continues it directly, giving "AB".
  ASSERT_TRUE(vimel_update_chunk(app(), state_, encode_base64(last) + "QUI").ok());
  expected += last + "AB";
  EXPECT_EQ(read_file(path), expected);
  // Nine pieces from the loop and this last one make ten events, so the empty piece reports
  // progress as well.
  EXPECT_EQ(backend_->events().size(), 10u);
}

// A bad character anywhere in a piece, after blocks of it were written too, leaves the file as
// it was and the count unchanged; a bad text is answered before what the state refuses.
TEST_F(Download, ABadCharacterAnywhereLeavesTheFileAsItWas) {
  constexpr std::size_t kBlock = DownloadLock::kAppendBlock;
  // Three blocks of bytes are always a multiple of three, so this text has no padding and its last
  // symbol, spoiled below, carries data.
  const std::string good = encode_base64(std::string(3 * kBlock, 'x'));
  auto bad = vimel_update_chunk(app(), state_, good + "-");
  EXPECT_EQ(bad.ok() ? "" : bad.error(), "bad base64") << "before any download";
  const std::string path = begin("x.deb");
  ASSERT_TRUE(chunk("first").ok());
  // The position decides how much has been written when the fault is found: nothing for the first
  // symbol, whole blocks for the last one. Those blocks have to be removed again to leave just
  // "first".
  for (std::size_t at : {std::size_t{0}, std::size_t{100}, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(at);
    std::string spoiled = good;
    spoiled[at] = '!';
    auto result = vimel_update_chunk(app(), state_, spoiled);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "bad base64");
    EXPECT_EQ(read_file(path), "first");
    EXPECT_EQ(record()->received, 5u);
  }
  // The single event belongs to "first"; none of the spoiled pieces reported progress.
  EXPECT_EQ(backend_->events().size(), 1u);
  fs::remove(path);
  // A hundred symbols are 25 whole groups, so the "~" is the only fault in the text. The same file
  // state answers ENOENT once the text is good, which shows that the text is judged first.
  auto missing = vimel_update_chunk(app(), state_, good.substr(0, 100) + "~");
  EXPECT_EQ(missing.ok() ? "" : missing.error(), "bad base64") << "the file removed";
  auto resent = vimel_update_chunk(app(), state_, good);
  EXPECT_EQ(resent.ok() ? "" : resent.error(), shell::os_error_text(ENOENT));
}

TEST_F(Download, AFailedProgressEventStillAnswersTheCount) {
  begin("x.deb");
  backend_->emit_succeeds = false;
  auto result = chunk("abcd");
  ASSERT_TRUE(result.ok());
  // The bytes are already stored at this point, so answering an error would invite the sender to
  // repeat the piece and duplicate it.
  EXPECT_EQ(*result, 4u);
  // With no announced size there is nothing to divide by, and the percentage is reported as -1.
  EXPECT_EQ(backend_->events().back().second, R"({"received":4,"total":0,"percent":-1})");
}

TEST_F(Download, FileDeletedBetweenPieces) {
  const std::string path = begin("x.deb");
  ASSERT_TRUE(chunk("abc").ok());
  fs::remove(path);
  auto result = chunk("def");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), shell::os_error_text(ENOENT));
  // The count still tells of the three bytes accepted earlier; a failed piece neither adds to it
  // nor resets it.
  EXPECT_EQ(record()->received, 3u);
  EXPECT_FALSE(fs::exists(path));  // appending never creates the file
}

TEST_F(Download, FileReplacedByASymbolicLinkIsNotFollowed) {
  const std::string path = begin("x.deb");
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  // The target exists and is empty, so an append that followed the link would succeed and show up
  // as a size above 0.
  write_file(elsewhere, "");
  fs::remove(path);
  fs::create_symlink(elsewhere, path);
  auto result = chunk("abc");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), shell::os_error_text(ELOOP));
  EXPECT_EQ(fs::file_size(elsewhere), 0u);
}

// A write cut short by the file-size limit, in a child process so the limit stays there. The
// child ignores SIGXFSZ, as the program does, so the write fails with EFBIG instead of killing it.
TEST_F(Download, WriteFailureCutsTheFileBackAndAResentPieceSucceeds) {
  const std::string path = begin("x.deb");
  ASSERT_TRUE(chunk(std::string(1000, 'a')).ok());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child works on its own copy of the state but on the same file as the parent. It leaves
  // through _exit on every path, so no destructor runs there and the temporary folder is not
  // removed while the parent still uses it.
  if (child == 0) {
    // Only non-fatal checks in here; the exit code says which failed.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered. Leaving the hard limit alone lets the child raise the soft
    // one back to it later without privileges.
    const rlim_t hard = limit.rlim_max;
    limit.rlim_cur = 1500;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    auto failed = chunk(std::string(1000, 'b'));  // would end at 2000 bytes
    if (failed.ok()) ::_exit(11);
    if (failed.error() != shell::os_error_text(EFBIG)) ::_exit(12);
    // The file holds 1000 bytes and the limit is 1500, so 500 bytes of the piece fit before the
    // failure. A size of 1000 shows that this part was cut off again.
    if (fs::file_size(path) != 1000) ::_exit(13);
    if (record()->received != 1000) ::_exit(14);
    // A piece of many blocks whose write fails in its first, second or last block (the later
    // ones written while the next is decoded) fails the same way, the file cut back.
    constexpr std::size_t kBlock = DownloadLock::kAppendBlock;
    // The piece is four blocks and 10 bytes long and starts at offset 1000. The caps let through
    // half a block, then one block and 5 bytes, then four blocks and 5 bytes, so the last write
    // fails halfway through its 10 bytes.
    for (const rlim_t cap :
         {rlim_t{1000 + kBlock / 2}, rlim_t{1000 + kBlock + 5}, rlim_t{1000 + 4 * kBlock + 5}}) {
      limit.rlim_cur = cap;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(20);
      auto large = chunk(std::string(4 * kBlock + 10, 'e'));
      if (large.ok()) ::_exit(21);
      if (large.error() != shell::os_error_text(EFBIG)) ::_exit(22);
      if (fs::file_size(path) != 1000) ::_exit(23);
      if (record()->received != 1000) ::_exit(24);
    }
    limit.rlim_cur = 1500;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(25);
    // A text that turns out bad after the failed write is answered as bad, as it would have
    // been had the write not failed.
    std::string spoiled = encode_base64(std::string(DownloadLock::kAppendBlock + 3000, 'c'));
    // The bad symbol sits eight from the end, far behind the 500 bytes that fit under the limit,
    // so the write fails well before decoding reaches it.
    spoiled[spoiled.size() - 8] = '-';
    auto bad = vimel_update_chunk(app(), state_, spoiled);
    if (bad.ok() || bad.error() != "bad base64") ::_exit(18);
    if (fs::file_size(path) != 1000) ::_exit(19);
    limit.rlim_cur = hard;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(15);
    // With the limit lifted the same piece goes in whole, and 1000 + 1000 gives 2000. Leftovers of
    // the failed attempts would show in the content check that follows.
    auto resent = chunk(std::string(1000, 'b'));
    if (!resent.ok() || *resent != 2000) ::_exit(16);
    if (read_file(path) != std::string(1000, 'a') + std::string(1000, 'b')) ::_exit(17);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status only has meaning when the child exited by itself, so death by a signal is
  // ruled out first.
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

TEST_F(Download, PoisonedStateRefusesEveryCommand) {
  begin("x.deb");
  // The exception leaves the block while the lock is held, so the lock is released by stack
  // unwinding, and that is what marks the state as poisoned.
  try {
    auto lock = state_.lock();
    throw std::runtime_error("failure while the record is half-changed");
  } catch (const std::runtime_error&) {
  }
  auto begun = vimel_update_begin(state_, "y.deb", 0);
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.error(), "state poisoned");
  EXPECT_TRUE(fs::exists(update_dir() / "y.deb"));  // created before the lock was taken
  auto chunked = chunk("abc");
  ASSERT_FALSE(chunked.ok());
  EXPECT_EQ(chunked.error(), "state poisoned");
  auto installed = vimel_update_install(settings_, app(), state_);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "state poisoned");
}

TEST_F(Download, ALockReleasedNormallyDoesNotPoison) {
  {
    auto lock = state_.lock();
    EXPECT_FALSE(lock.poisoned());
  }
  try {
    // By the time the handler takes the lock this exception has been caught and is no longer
    // unwinding the stack. A lock that merely asked whether some exception is being handled would
    // poison the state here.
    throw std::runtime_error("thrown before the lock");
  } catch (const std::runtime_error&) {
    auto lock = state_.lock();  // taken while an exception is handled, released normally
  }
  EXPECT_FALSE(state_.lock().poisoned());
}

TEST_F(Download, PathWithInvalidUtf8IsAnsweredAsText) {
  // The byte 0xFF never occurs in valid UTF-8. The returned text carries the replacement character
  // U+FFFD (EF BF BD) in its place, while the folder on disk keeps the raw byte, so the text does
  // not name the real file.
  ScopedEnv odd("TMPDIR", (tmp_.path() / "bad\xFFname").string());
  auto path = vimel_update_begin(state_, "x.deb", 0);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, (tmp_.path() / "bad\xEF\xBF\xBDname" / "vimel-update" / "x.deb").string());
  EXPECT_TRUE(fs::exists(tmp_.path() / "bad\xFFname" / "vimel-update" / "x.deb"));
}

// make puts an unacceptable object at the place of the update directory, and why is the end of the
// message that refuses it.
struct UnsafeDirectoryCase {
  const char* label;
  void (*make)(const fs::path& dir, const fs::path& scratch);
  const char* why;
  bool needs_root = false;  // giving a directory away takes root
};

TEST_F(Download, UnsafeUpdateDirectoryIsRefused) {
  const std::vector<UnsafeDirectoryCase> cases = {
      {"symbolic link",
       [](const fs::path& dir, const fs::path& scratch) {
         // The link leads to a real folder, so a begin that followed it would succeed and leave an
         // x.deb there, which the last check of the loop looks for.
         fs::create_directory(scratch / "target");
         fs::create_directory_symlink(scratch / "target", dir);
       },
       "is a symbolic link"},
      {"plain file", [](const fs::path& dir, const fs::path&) { write_file(dir, ""); },
       "is not a directory"},
      {"another user's",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0700);
         // A fatal assertion returns only from this lambda, not from the test, which then goes on
         // with the directory still owned by root.
         ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0) << std::strerror(errno);
       },
       "belongs to another user", true},
      {"group-writable",
       [](const fs::path& dir, const fs::path&) {
         // The mode given at creation is narrowed by the umask, so chmod afterwards sets the exact
         // bits the case needs.
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0770);
       },
       "is writable by other users"},
      {"world-writable",
       [](const fs::path& dir, const fs::path&) {
         // The sticky bit does not excuse the update directory itself, although it does excuse the
         // folders above it.
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 01777);
       },
       "is writable by other users"},
  };
  for (const UnsafeDirectoryCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "not root: case \"" << c.label << "\" left out\n";
      continue;
    }
    // A new folder and a new state for each case keep one case's leftovers out of the next, so the
    // absence of a record can be checked every time.
    TempDir scratch;
    ScopedEnv env("TMPDIR", scratch.path().string());
    const fs::path dir = scratch.path() / "vimel-update";
    c.make(dir, scratch.path());
    DownloadState state;
    auto result = vimel_update_begin(state, "x.deb", 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "update directory " + dir.string() + " " + c.why);
    EXPECT_FALSE(state.lock().download().has_value());
    EXPECT_FALSE(fs::exists(scratch.path() / "target" / "x.deb"));
  }
}

// Every folder on the way to the update directory: a folder that others may write (unless it is
// sticky, as /tmp is) or that belongs to another user would let them rename the directory away and
// put theirs in its place after every check.
struct FolderChainCase {
  const char* label;
  // Makes the folders under `scratch`; answers the TMPDIR to use.
  fs::path (*make)(const fs::path& scratch);
  // Empty: accepted. Otherwise the folder named in the refusal and what is wrong with it.
  const char* folder;  // relative to scratch
  const char* why;
  // Messages and answers use the path with links resolved: with TMPDIR set to "link", the accepted
  // path runs through "real".
  const char* resolved_tmpdir;  // relative to scratch: where the directory really is
  bool needs_root = false;      // giving a folder away takes root
};

// Sets the mode of the last folder only, whatever the umask; parents made on the way get the
// default mode. It returns the path so that calls can be nested, the inner one making the parent.
fs::path folder(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  ::chmod(path.c_str(), mode);
  return path;
}

TEST_F(Download, EveryFolderOnTheWayIsChecked) {
  // The cases vary who may write, who owns and how the folder is reached. Some leave the temporary
  // directory itself missing, as "open/tmp" is, so the refusal has to come from a parent that does
  // exist.
  const std::vector<FolderChainCase> cases = {
      {"world-writable parent", [](const fs::path& s) { return folder(s / "open", 0777) / "tmp"; },
       "open", "is writable by other users", "open/tmp"},
      {"group-writable parent",
       [](const fs::path& s) { return folder(folder(s / "group", 0770) / "tmp", 0700); }, "group",
       "is writable by other users", "group/tmp"},
      {"world-writable folder further up",
       [](const fs::path& s) { return folder(folder(s / "open", 0777) / "a" / "b", 0755); }, "open",
       "is writable by other users", "open/a/b"},
      {"temporary directory itself world-writable",
       [](const fs::path& s) { return folder(s / "tmp", 0777); }, "tmp",
       "is writable by other users", "tmp"},
      {"sticky world-writable parent, as /tmp",
       [](const fs::path& s) { return folder(s / "sticky", 01777) / "tmp"; }, "", "", "sticky/tmp"},
      {"sticky world-writable temporary directory",
       [](const fs::path& s) { return folder(s / "sticky", 01777); }, "", "", "sticky"},
      {"parent of another user",
       [](const fs::path& s) {
         const fs::path theirs = folder(s / "theirs", 0755);
         // Ownership changes before the inner folder is made. Root can still create inside it, and
         // the inner folder belongs to root, so only the parent is at fault.
         EXPECT_EQ(::chown(theirs.c_str(), 65534, 65534), 0) << std::strerror(errno);
         return folder(theirs / "tmp", 0700);
       },
       "theirs", "belongs to another user", "theirs/tmp", true},
      {"sticky folder of another user",
       [](const fs::path& s) {
         // The sticky bit excuses write access by others but not foreign ownership, since the
         // owner of a sticky folder may still rename what is in it.
         const fs::path theirs = folder(s / "theirs", 01777);
         EXPECT_EQ(::chown(theirs.c_str(), 65534, 65534), 0) << std::strerror(errno);
         return theirs;
       },
       "theirs", "belongs to another user", "theirs", true},
      {"temporary directory named through a link",
       [](const fs::path& s) {
         folder(s / "real", 0700);
         fs::create_directory_symlink(s / "real", s / "link");
         return s / "link";
       },
       "", "", "real"},
      {"link to a folder that others may write",
       [](const fs::path& s) {
         // The link's own name looks harmless; the refusal has to name "open", the folder it leads
         // to.
         folder(s / "open", 0777);
         fs::create_directory_symlink(s / "open", s / "link");
         return s / "link";
       },
       "open", "is writable by other users", "open"},
      {"temporary directory is a file",
       [](const fs::path& s) {
         write_file(s / "file", "");
         return s / "file";
       },
       "file", "is not a directory", "file"},
  };
  for (const FolderChainCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "not root: case \"" << c.label << "\" left out\n";
      continue;
    }
    TempDir scratch;
    // The folders are made while this argument is evaluated, so the layout is complete before
    // begin reads TMPDIR.
    ScopedEnv env("TMPDIR", c.make(scratch.path()).string());
    const fs::path directory = scratch.path() / c.resolved_tmpdir / "vimel-update";
    DownloadState state;
    auto result = vimel_update_begin(state, "x.deb", 0);
    if (std::string(c.why).empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, (directory / "x.deb").string());
      EXPECT_TRUE(fs::is_regular_file(directory / "x.deb"));
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "update directory " + directory.string() + " is inside " +
                                  (scratch.path() / c.folder).string() + ", which " + c.why);
    EXPECT_FALSE(state.lock().download().has_value());
    EXPECT_FALSE(fs::exists(directory));  // nothing is made past the refused folder
  }
}

TEST_F(Download, InstallChecksTheWayAgain) {
  struct Case {
    const char* label;
    void (*after_download)(const fs::path& scratch);
    // A function rather than a fixed string, because the expected message contains the path of a
    // scratch folder that exists only once the case runs.
    std::string (*error)(const fs::path& scratch);
  };
  const std::vector<Case> cases = {
      {"folder on the way made world-writable",
       [](const fs::path& s) { ::chmod((s / "tmp").c_str(), 0777); },
       [](const fs::path& s) {
         return "update directory " + (s / "tmp" / "vimel-update").string() + " is inside " +
                (s / "tmp").string() + ", which is writable by other users";
       }},
      {"directory renamed away and another put in its place",
       [](const fs::path& s) {
         // The replacement has the same owner, the mode 0700 and a copy of the same file, so
         // checks of the path alone would pass. What differs is the directory itself, compared
         // with the one opened at begin.
         fs::rename(s / "tmp" / "vimel-update", s / "tmp" / "moved");
         fs::create_directory(s / "tmp" / "vimel-update");
         ::chmod((s / "tmp" / "vimel-update").c_str(), 0700);
         fs::copy_file(s / "tmp" / "moved" / "x.deb", s / "tmp" / "vimel-update" / "x.deb");
       },
       [](const fs::path& s) {
         return "update directory " + (s / "tmp" / "vimel-update").string() + " was replaced";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir scratch;
    ScopedEnv env("TMPDIR", folder(scratch.path() / "tmp", 0755).string());
    DownloadState state;
    // The announced 3 bytes match the piece "abc", so neither the completeness nor the size check
    // can be what refuses the install.
    ASSERT_TRUE(vimel_update_begin(state, "x.deb", 3).ok());
    ASSERT_TRUE(vimel_update_chunk(app(), state, encode_base64("abc")).ok());
    c.after_download(scratch.path());
    // The directory check comes before the signature (no key is configured here).
    auto result = vimel_update_install(settings_, app(), state);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error(scratch.path()));
  }
}

// Pieces go to the directory held open since begin, whatever its path names by then.
TEST_F(Download, PiecesGoToTheDirectoryOpenedAtBegin) {
  const std::string path = begin("x.deb");
  ASSERT_TRUE(chunk("abc").ok());
  fs::rename(update_dir(), tmp_.path() / "moved");
  fs::create_directory(update_dir());
  // An empty file of the same name waits in the new directory, so appending by path would succeed
  // there unnoticed instead of failing with ENOENT.
  write_file(update_dir() / "x.deb", "");
  ASSERT_TRUE(chunk("def").ok());
  EXPECT_EQ(read_file(tmp_.path() / "moved" / "x.deb"), "abcdef");
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(Download, InstallChecksComeInOrder) {
  struct Case {
    const char* label;
    std::uint64_t total;
    std::vector<std::string> pieces;
    // May be null when nothing happens to the file between the last piece and the install; the
    // loop tests for that before calling it.
    void (*after)(const fs::path& file);
    const char* error;
  };
  const std::vector<Case> cases = {
      {"right after begin", 0, {}, nullptr, "incomplete download"},
      {"file removed after the last piece",
       0,
       {"abc"},
       [](const fs::path& f) { fs::remove(f); },
       "incomplete download"},
      {"file grew on disk",
       0,
       {"abc"},
       [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more"; },
       "incomplete download"},
      {"file shrank on disk",
       0,
       {"abc"},
       [](const fs::path& f) { fs::resize_file(f, 1); },
       "incomplete download"},
      {"file replaced by a link",
       0,
       {"abc"},
       [](const fs::path& f) {
         // The link leads to the untouched three bytes, so a size check that followed it would
         // find a match. The install has to refuse the link itself.
         fs::rename(f, f.string() + ".real");
         fs::create_symlink(f.string() + ".real", f);
       },
       "incomplete download"},
      {"fewer bytes than announced", 100, {std::string(90, 'x')}, nullptr, "size mismatch"},
      {"more bytes than announced", 2, {"abc"}, nullptr, "size mismatch"},
      // Past the size checks the signature is next, and no key is configured here.
      {"complete, announced",
       100,
       {std::string(60, 'x'), std::string(40, 'y')},
       nullptr,
       "update signing key not configured"},
      {"complete, nothing announced",
       0,
       {std::string(90, 'x')},
       nullptr,
       "update signing key not configured"},
  };
  // Has to run before the loop, because state_ keeps a record from the first begin onward.
  auto none = vimel_update_install(settings_, app(), state_);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no download in progress");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share state_ and the name x.deb. Each begin truncates the file and resets count
    // and total, so nothing carries over from the case before.
    const std::string path = begin("x.deb", c.total);
    for (const std::string& piece : c.pieces) ASSERT_TRUE(chunk(piece).ok());
    if (c.after) c.after(path);
    auto result = vimel_update_install(settings_, app(), state_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    if (fs::is_symlink(path)) fs::remove(path);  // begin never replaces a link: clear it
    // Removing a name that does not exist is not an error, so this line suits the cases without a
    // link too.
    fs::remove(path + ".real");
  }
  // None of the refused installs may have asked the program to exit.
  EXPECT_TRUE(backend_->exit_codes().empty());
}

TEST(HandOffPlan, ChosenByLowerCasedSuffix) {
  // The suffix is matched without regard to case, but the path is passed on exactly as given,
  // since file names may be case-sensitive.
  const auto exe = plan_hand_off("/t/vimel-update/Setup.EXE");
  EXPECT_EQ(exe.kind, HandOff::Kind::kProgram);
  EXPECT_EQ(exe.program, "/t/vimel-update/Setup.EXE");
  EXPECT_EQ(exe.arguments, (std::vector<std::string>{"/S", "/UPDATE", "/R"}));
  EXPECT_EQ(plan_hand_off("/t/a.Msi").kind, HandOff::Kind::kProgram);
  const auto image = plan_hand_off("/t/App.AppImage");
  EXPECT_EQ(image.kind, HandOff::Kind::kExecutableImage);
  EXPECT_EQ(image.program, "/t/App.AppImage");
  EXPECT_TRUE(image.arguments.empty());
  // The installer file is the program for the kinds above; here it becomes the single argument of
  // xdg-open, which picks the application to open it.
  const auto deb = plan_hand_off("/t/pkg.deb");
  EXPECT_EQ(deb.kind, HandOff::Kind::kFileOpener);
  EXPECT_EQ(deb.program, "xdg-open");
  EXPECT_EQ(deb.arguments, (std::vector<std::string>{"/t/pkg.deb"}));
}

}  // namespace
}  // namespace vimel
