#include "update/update_directory.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/os_error.hpp"
#include "update/path_text.hpp"

namespace vimel {
namespace {

namespace fs = std::filesystem;

// Every step of the way: a directory, never through a link. O_PATH needs no read permission on
// the folder and serves as the base of openat() and mkdirat().
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

enum class Fault { kLink, kNotDirectory, kForeign, kWritable };

const char* text_of(Fault fault) {
  switch (fault) {
    case Fault::kLink:
      return "is a symbolic link";
    case Fault::kNotDirectory:
      return "is not a directory";
    case Fault::kForeign:
      return "belongs to another user";
    case Fault::kWritable:
      return "is writable by other users";
  }
  return "is not private";
}

std::string refusal(const fs::path& directory, Fault fault) {
  return "update directory " + path_text(directory) + " " + text_of(fault);
}

std::string folder_refusal(const fs::path& directory, const fs::path& folder, Fault fault) {
  return "update directory " + path_text(directory) + " is inside " + path_text(folder) +
         ", which " + text_of(fault);
}

// A folder on the way: owned by root or this user, and if others may write it, only with the
// sticky bit (they may then add entries of their own, but not rename or remove ours).
std::optional<Fault> folder_fault(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return Fault::kNotDirectory;
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) return Fault::kForeign;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) return Fault::kWritable;
  return std::nullopt;
}

// The update directory itself: this user's, and writable by nobody else at all.
std::optional<Fault> directory_fault(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return Fault::kNotDirectory;
  if (info.st_uid != ::geteuid()) return Fault::kForeign;
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return Fault::kWritable;
  return std::nullopt;
}

// Why `name` in `parent` could not be opened as a directory without following a link, when it is
// for one of those two reasons.
std::optional<Fault> step_fault(int parent, const char* name) {
  struct stat info;
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(info.st_mode)) return Fault::kLink;
  if (!S_ISDIR(info.st_mode)) return Fault::kNotDirectory;
  return std::nullopt;
}

enum class Missing { kCreate, kFail };

// `name` in `parent`, opened as a step of the way; a missing one is created first with `mode`
// when asked to. On failure: the fault when it is one of the step faults, else the errno.
struct StepError {
  std::optional<Fault> fault;
  int error = 0;
};
shell::Result<Descriptor, StepError> open_step(int parent, const std::string& name, Missing missing,
                                               mode_t mode) {
  int fd = ::openat(parent, name.c_str(), kStepFlags);
  if (fd < 0 && errno == ENOENT && missing == Missing::kCreate) {
    if (::mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST) {
      return shell::fail(StepError{std::nullopt, errno});
    }
    fd = ::openat(parent, name.c_str(), kStepFlags);
  }
  if (fd < 0) {
    const int error = errno;
    return shell::fail(StepError{step_fault(parent, name.c_str()), error});
  }
  return Descriptor(fd);
}

// The absolute path with its existing leading part resolved (links, "." and ".."), and the
// missing rest appended as it is.
shell::Result<fs::path> resolve(const fs::path& path) {
  fs::path existing = path;
  std::vector<fs::path> missing;
  for (;;) {
    if (char* real = ::realpath(existing.c_str(), nullptr)) {
      fs::path resolved(real);
      std::free(real);
      for (auto part = missing.rbegin(); part != missing.rend(); ++part) resolved /= *part;
      return resolved;
    }
    const int error = errno;
    if (error != ENOENT || !existing.has_relative_path()) {
      return shell::fail(shell::os_error_text(error));
    }
    const fs::path last = existing.filename();
    // A step back out of a folder that does not exist cannot be resolved.
    if (last == "..") return shell::fail(shell::os_error_text(ENOENT));
    if (!last.empty() && last != ".") missing.push_back(last);
    existing = existing.parent_path();
  }
}

// Walks from "/" to `folder` (absolute, resolved), checking every folder on the way, "/"
// included; answers the descriptor of `folder`. Messages name `directory`, the update directory.
shell::Result<Descriptor> walk(const fs::path& folder, const fs::path& directory, Missing missing) {
  Descriptor current(::open("/", kStepFlags));
  if (current.get() < 0) return shell::fail(shell::os_error_text(errno));
  fs::path reached = "/";
  for (;;) {
    struct stat info;
    if (::fstat(current.get(), &info) != 0) return shell::fail(shell::os_error_text(errno));
    if (auto fault = folder_fault(info))
      return shell::fail(folder_refusal(directory, reached, *fault));
    auto rest = folder.lexically_relative(reached);
    if (rest.empty() || rest == ".") return current;
    const std::string next = rest.begin()->native();
    auto opened = open_step(current.get(), next, missing, 0777);
    reached /= next;
    if (!opened) {
      if (opened.error().fault) {
        return shell::fail(folder_refusal(directory, reached, *opened.error().fault));
      }
      return shell::fail(shell::os_error_text(opened.error().error));
    }
    current = std::move(*opened);
  }
}

// The update directory `name` in the checked folder `parent`; `directory` is its full path.
shell::Result<Descriptor> open_directory(int parent, const fs::path& directory, Missing missing) {
  auto opened = open_step(parent, directory.filename().native(), missing, 0700);
  if (!opened) {
    if (opened.error().fault) return shell::fail(refusal(directory, *opened.error().fault));
    return shell::fail(shell::os_error_text(opened.error().error));
  }
  struct stat info;
  if (::fstat(opened->get(), &info) != 0) return shell::fail(shell::os_error_text(errno));
  if (auto fault = directory_fault(info)) return shell::fail(refusal(directory, *fault));
  return std::move(*opened);
}

}  // namespace

UpdateDirectory::~UpdateDirectory() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::filesystem::path update_directory_path() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::filesystem::path base =
      (tmpdir && *tmpdir) ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
  if (base.is_relative()) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(base, ignored);
    if (!ignored) base = std::move(absolute);
  }
  return base / "vimel-update";
}

shell::Result<std::shared_ptr<const UpdateDirectory>> open_update_directory(
    const std::filesystem::path& directory) {
  auto folder = resolve(directory.parent_path());
  if (!folder) return shell::fail(std::move(folder).error());
  const fs::path resolved = *folder / directory.filename();
  auto parent = walk(*folder, resolved, Missing::kCreate);
  if (!parent) return shell::fail(std::move(parent).error());
  auto opened = open_directory(parent->get(), resolved, Missing::kCreate);
  if (!opened) return shell::fail(std::move(opened).error());
  return std::make_shared<const UpdateDirectory>(resolved, opened->release());
}

shell::Result<void> check_update_directory(const UpdateDirectory& directory) {
  auto parent = walk(directory.path().parent_path(), directory.path(), Missing::kFail);
  if (!parent) return shell::fail(std::move(parent).error());
  auto opened = open_directory(parent->get(), directory.path(), Missing::kFail);
  if (!opened) return shell::fail(std::move(opened).error());
  struct stat named, held;
  if (::fstat(opened->get(), &named) != 0 || ::fstat(directory.descriptor(), &held) != 0) {
    return shell::fail(shell::os_error_text(errno));
  }
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return shell::fail("update directory " + path_text(directory.path()) + " was replaced");
  }
  return {};
}

}  // namespace vimel
