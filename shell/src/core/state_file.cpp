/*
 * Keeps one small value in a file, read and replaced as a whole. write() makes the folder, fills a
 * temporary file beside the target and renames it into place; read() accepts only a regular file
 * within the size limit and gives nothing for all else. The helpers leave the reason of a failure
 * in errno or pass it on at once, so that the message carries the system's own words.
 */
#include "state_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/os_error.hpp"

namespace shell::detail {
namespace {

Failure<std::string> system_failure(std::string_view what, const std::string& path, int error) {
  return fail(std::string(what) + " " + path + ": " + os_error_text(error));
}

// Makes `folder` and its missing parents, each with mode 0700.
Result<void> make_folders(const std::string& folder) {
  // Searching from 1 skips the root slash: "/a/b" makes "/a", then "/a/b".
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    // EEXIST also comes back for a plain file, which the stat() below sorts out for the last part.
    // Folders that exist keep their mode.
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return system_failure("cannot make", part, errno);
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) return system_failure("cannot make", folder, errno);
  if (!S_ISDIR(status.st_mode)) return system_failure("cannot make", folder, ENOTDIR);
  return {};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, and the caller reports errno.
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

StateFile::StateFile(std::string folder, std::string_view name)
    : folder_(std::move(folder)), path_(folder_ + "/" + std::string(name)) {}

std::optional<std::string> StateFile::read() const {
  // Without O_NONBLOCK, a FIFO in the file's place would hold the caller until a writer came.
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> contents;
  struct stat status {};
  // Asks about the open descriptor, so the answer holds for the file being read even if the path
  // is replaced meanwhile.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size <= static_cast<off_t>(kMaxBytes)) {
    // One byte more than a value may have: a file that grew since fstat is refused as well.
    std::string buffer(kMaxBytes + 1, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < buffer.size()) {
      const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed = true;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (!failed && filled <= kMaxBytes) {
      buffer.resize(filled);
      contents = std::move(buffer);
    }
  }
  close(fd);
  return contents;
}

Result<void> StateFile::write(std::string_view value) const {
  if (value.size() > kMaxBytes)
    return fail("a value of " + std::to_string(value.size()) + " bytes is too large for " + path_);
  if (auto made = make_folders(folder_); !made.ok()) return made;
  // In the same folder, because rename() cannot cross file systems.
  std::string temporary = path_ + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return system_failure("cannot write", path_, errno);
  // mkostemp makes the file 0600; said again so that nothing else ever decides it.
  bool done = fchmod(fd, 0600) == 0 && write_all(fd, value) && fsync(fd) == 0;
  int error = done ? 0 : errno;
  // close() can report a late write error; an earlier error is kept over it.
  if (close(fd) != 0 && done) {
    done = false;
    error = errno;
  }
  if (done && rename(temporary.c_str(), path_.c_str()) == 0) return {};
  // Saved before unlink(), which may change errno.
  if (done) error = errno;
  unlink(temporary.c_str());
  return system_failure("cannot write", path_, error);
}

}  // namespace shell::detail
