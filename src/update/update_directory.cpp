#include "update/update_directory.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "shell/os_error.hpp"
#include "update/path_text.hpp"

namespace vimel {
namespace {

shell::Result<void> make_directory(const std::filesystem::path& directory, mode_t mode) {
  if (::mkdir(directory.c_str(), mode) == 0 || errno == EEXIST) return {};
  return shell::fail(shell::os_error_text(errno));
}

// Creates every missing ancestor of `directory` (not the directory itself).
shell::Result<void> make_parents(const std::filesystem::path& directory) {
  std::filesystem::path ancestor;
  const std::filesystem::path parent = directory.parent_path();
  for (const auto& part : parent) {
    ancestor /= part;
    if (ancestor == ancestor.root_path()) continue;
    struct stat info;
    if (::stat(ancestor.c_str(), &info) == 0) continue;
    if (auto made = make_directory(ancestor, 0777); !made) return made;
  }
  return {};
}

std::string refusal(const std::filesystem::path& directory, const char* why) {
  return "update directory " + path_text(directory) + " " + why;
}

}  // namespace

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

shell::Result<void> check_update_directory(const std::filesystem::path& directory) {
  struct stat info;
  if (::lstat(directory.c_str(), &info) != 0) return shell::fail(shell::os_error_text(errno));
  if (S_ISLNK(info.st_mode)) return shell::fail(refusal(directory, "is a symbolic link"));
  if (!S_ISDIR(info.st_mode)) return shell::fail(refusal(directory, "is not a directory"));
  if (info.st_uid != ::geteuid()) {
    return shell::fail(refusal(directory, "belongs to another user"));
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    return shell::fail(refusal(directory, "is writable by other users"));
  }
  return {};
}

shell::Result<void> prepare_update_directory(const std::filesystem::path& directory) {
  if (auto parents = make_parents(directory); !parents) return parents;
  if (auto made = make_directory(directory, 0700); !made) return made;
  return check_update_directory(directory);
}

}  // namespace vimel
