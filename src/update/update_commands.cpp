#include "update/update_commands.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>
#include <vector>

#include "commands/process.hpp"
#include "shell/base64.hpp"
#include "shell/os_error.hpp"
#include "update/authenticity.hpp"
#include "update/exit_timer.hpp"
#include "update/installer_name.hpp"
#include "update/path_text.hpp"
#include "update/progress.hpp"
#include "update/update_directory.hpp"

namespace vimel {
namespace {

constexpr const char* kPoisoned = "state poisoned";
constexpr const char* kNoDownload = "no download in progress";
constexpr const char* kIncomplete = "incomplete download";
constexpr const char* kBadBase64 = "bad base64";

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now; answers 0 or the errno of a failed close.
  int close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Opens never follow a symbolic link in the last step and never block on a special file.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// The record's file, opened relative to the update directory held open since begin, never by its
// full path. (Every record comes from begin, which holds the directory.)
int open_installer(const DownloadRecord& record, int flags) {
  if (!record.directory) {
    errno = ENOENT;
    return -1;
  }
  return ::openat(record.directory->descriptor(), record.path.filename().c_str(), flags);
}

// Cuts the file back to `length` bytes after a failed append, so that it holds exactly what the
// record counts and a resent piece lands in the right place.
void cut_back(int fd, const DownloadRecord& record, std::uint64_t length) {
  if (fd >= 0) {
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0 && errno == EINTR) {
    }
    return;
  }
  FileDescriptor reopened(open_installer(record, O_WRONLY | kOpenFlags));
  if (reopened.valid()) cut_back(reopened.get(), record, length);
}

// Writes all of `bytes` to `fd`; 0, or the errno of the failed write.
int write_all(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // write() answering 0 for a non-empty buffer on a regular file means no space.
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Decodes the piece `text` and appends its bytes to the record's file, which holds
// `record.received` bytes, one block of `block` at a time; answers the number of bytes
// appended. On failure answers "bad base64" when the text holds a character outside the
// alphabet (whatever else failed: a bad text is answered first), else the system's text, with
// the file cut back to its length before the piece, so that it holds exactly what the record
// counts and a resent piece lands in the right place.
shell::Result<std::uint64_t> append_piece(const DownloadRecord& record, std::string_view text,
                                          unsigned char* block) {
  const std::uint64_t length_before = record.received;
  FileDescriptor file(open_installer(record, O_WRONLY | O_APPEND | kOpenFlags));
  if (!file.valid()) {
    const int error = errno;
    return shell::fail(shell::is_lenient_base64(text) ? shell::os_error_text(error) : kBadBase64);
  }
  if (!text.empty()) {
    // Room for the piece's bytes (at most this many) is set aside past the file's end, which
    // stays where it is: the file system then places them at once instead of a block at a time
    // as each page is written. Where it cannot (no room, or a file system without it) the
    // writes go on as they would have and meet the same limits.
    (void)::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(length_before),
                      static_cast<off_t>(text.size() / 4 * 3 + 2));
  }
  shell::Base64Blocks blocks(text);
  std::uint64_t appended = 0;
  for (;;) {
    std::size_t size = 0;
    const shell::Base64Blocks::Step step = blocks.next(block, DownloadLock::kAppendBlock, size);
    if (step == shell::Base64Blocks::Step::kBad) {
      cut_back(file.get(), record, length_before);
      return shell::fail(kBadBase64);
    }
    if (const int error = write_all(file.get(), block, size); error != 0) {
      cut_back(file.get(), record, length_before);
      return shell::fail(blocks.rest_is_valid() ? shell::os_error_text(error) : kBadBase64);
    }
    appended += size;
    if (step == shell::Base64Blocks::Step::kEnd) break;
  }
  if (const int error = file.close(); error != 0 && error != EINTR) {
    cut_back(-1, record, length_before);
    return shell::fail(shell::os_error_text(error));
  }
  return appended;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

HandOff plan_hand_off(const std::filesystem::path& installer) {
  const std::string& path = installer.native();
  switch (installer_kind_of(installer.filename().native()).value_or(InstallerKind::kDeb)) {
    case InstallerKind::kExe:
    case InstallerKind::kMsi:
      return {HandOff::Kind::kProgram, path, {"/S", "/UPDATE", "/R"}};
    case InstallerKind::kAppImage:
      return {HandOff::Kind::kExecutableImage, path, {}};
    case InstallerKind::kDeb:
      break;
  }
  return {HandOff::Kind::kFileOpener, "xdg-open", {path}};
}

shell::Result<std::string> vimel_update_begin(DownloadState& slot, const std::string& filename,
                                              std::uint64_t total) {
  auto cleaned = clean_installer_name(filename);
  if (!cleaned) return shell::fail(std::move(cleaned).error());
  // The file being verified may share the new one's name: it is not even truncated.
  if (slot.lock().verifying()) return shell::fail(kBeingVerified);

  auto directory = open_update_directory(update_directory_path());
  if (!directory) return shell::fail(std::move(directory).error());
  std::filesystem::path path = (*directory)->path() / cleaned->name;
  FileDescriptor file(::openat((*directory)->descriptor(), cleaned->name.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0666));
  if (!file.valid()) return shell::fail(shell::os_error_text(errno));
  file.close();

  std::string answer = path_text(path);
  auto lock = slot.lock();
  if (lock.poisoned()) return shell::fail(kPoisoned);
  if (lock.verifying()) return shell::fail(kBeingVerified);
  lock.download() = DownloadRecord{std::move(path), total, 0, std::move(*directory)};
  return answer;
}

shell::Result<std::uint64_t> vimel_update_chunk(const shell::AppHandle& app, DownloadState& slot,
                                                std::string_view data) {
  std::uint64_t received = 0, total = 0;
  {
    auto lock = slot.lock();
    auto appended = [&]() -> shell::Result<std::uint64_t> {
      // A bad text is answered before what the state refuses.
      const char* refused = lock.poisoned()    ? kPoisoned
                            : !lock.download() ? kNoDownload
                            : lock.verifying() ? kBeingVerified
                                               : nullptr;
      if (refused != nullptr)
        return shell::fail(shell::is_lenient_base64(data) ? refused : kBadBase64);
      return append_piece(*lock.download(), data, lock.append_block());
    }();
    if (!appended) return shell::fail(std::move(appended).error());
    DownloadRecord& record = *lock.download();
    record.received += *appended;
    received = record.received;
    total = record.total;
  }
  try {
    app.emit(kProgressEvent, progress_payload(received, total));
  } catch (...) {
    // A progress report that cannot be sent changes nothing about the piece.
  }
  return received;
}

class PendingInstall {
 public:
  PendingInstall(DownloadRecord record, int fd, const struct stat& measured)
      : record(std::move(record)), file(fd), measured(measured) {}
  DownloadRecord record;
  // Everything reads the file through this one descriptor, opened without following a link,
  // so what is verified is what was measured, and what is started is what was verified.
  FileDescriptor file;
  struct stat measured;
};

shell::Result<std::shared_ptr<PendingInstall>> prepare_install(DownloadState& slot) {
  DownloadRecord record;
  {
    auto lock = slot.lock();
    if (lock.poisoned()) return shell::fail(kPoisoned);
    if (!lock.download()) return shell::fail(kNoDownload);
    if (lock.verifying()) return shell::fail(kBeingVerified);
    record = *lock.download();
  }

  FileDescriptor file(open_installer(record, O_RDONLY | kOpenFlags));
  struct stat measured;
  if (!file.valid() || ::fstat(file.get(), &measured) != 0 || !S_ISREG(measured.st_mode) ||
      measured.st_size == 0 || static_cast<std::uint64_t>(measured.st_size) != record.received) {
    return shell::fail(kIncomplete);
  }
  if (record.total != 0 && record.received != record.total) return shell::fail("size mismatch");

  // Nobody else may change the file between the check and the start, nor make its path name
  // another file: the directory and every folder on its way must still be private.
  if (auto private_dir = check_update_directory(*record.directory); !private_dir) {
    return shell::fail(std::move(private_dir).error());
  }
  auto pending = std::make_shared<PendingInstall>(std::move(record), file.get(), measured);
  (void)file.release();
  slot.lock().set_verifying(true);
  return pending;
}

shell::Result<void> verify_install(const UpdateSettings& settings, const PendingInstall& pending) {
  return verify_installer(settings, pending.record.path.filename().native(), pending.file.get(),
                          pending.record.received);
}

shell::Result<std::string> finish_install(const shell::AppHandle& app, DownloadState& slot,
                                          PendingInstall& pending, shell::Result<void> verified) {
  slot.lock().set_verifying(false);
  if (!verified) return shell::fail(std::move(verified).error());
  const DownloadRecord& record = pending.record;
  FileDescriptor& file = pending.file;

  const HandOff hand_off = plan_hand_off(record.path);
  if (hand_off.kind == HandOff::Kind::kExecutableImage) {
    // A failure is left to the start below to report; the mode change touches neither the
    // size nor the modification time compared next.
    (void)::fchmod(file.get(), 0755);
  }

  // The path must still name the verified file, unchanged: the file opener gets only the path.
  struct stat now_open, now_named;
  if (::fstat(file.get(), &now_open) != 0 || !same_file(pending.measured, now_open) ||
      ::lstat(record.path.c_str(), &now_named) != 0 || !same_file(pending.measured, now_named)) {
    return shell::fail("installer changed during verification");
  }

  ExitTimer exit_timer(app, kExitDelay);
  process::Invocation invocation;
  invocation.program = hand_off.program;
  invocation.arguments = hand_off.arguments;
  invocation.streams = {process::Stream::kInherit, process::Stream::kNullDevice,
                        process::Stream::kNullDevice};
  // An installer that is a program is started from the verified descriptor itself, with its
  // path as argv[0]; the program sees its own file (/proc/self/exe) at that path.
  if (hand_off.kind != HandOff::Kind::kFileOpener) invocation.image = file.get();
  if (auto started = process::start_detached(invocation); !started) {
    return shell::fail(shell::os_error_text(started.error()));
  }
  file.close();
  exit_timer.arm();
  return path_text(record.path);
}

shell::Result<std::string> vimel_update_install(const UpdateSettings& settings,
                                                const shell::AppHandle& app, DownloadState& slot) {
  auto pending = prepare_install(slot);
  if (!pending) return shell::fail(std::move(pending).error());
  return finish_install(app, slot, **pending, verify_install(settings, **pending));
}

}  // namespace vimel
