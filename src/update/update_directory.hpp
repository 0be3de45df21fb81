// The private directory that receives installers: "vimel-update" in the temporary directory.
//
// Every folder on the way to it is checked, not only the last: a folder that another user may
// write lets that user rename what lies inside it, so a private "vimel-update" in such a folder
// could be swapped for theirs after every check. The way is walked with directory descriptors
// (each step opened relative to the checked step before it, never following a link), and the
// directory is then held open: the files in it are created, opened and started relative to that
// descriptor, never again by a path that could be redirected.
//
// A temporary directory named through symbolic links (a TMPDIR of /tmp -> /private/tmp kind, a
// home under a linked /home) is resolved once, before the walk, and the folders of the resolved
// path are the ones checked; the links themselves are not used again. The answered path is the
// resolved one: it names no link, so nobody but root and the user can make it name anything else.
#pragma once

#include <filesystem>
#include <memory>

#include "shell/result.hpp"

namespace vimel {

// TMPDIR when set and not empty (made absolute), else "/tmp", with "vimel-update" appended.
std::filesystem::path update_directory_path();

// The update directory, held open by a descriptor that refers to a checked directory.
class UpdateDirectory {
 public:
  UpdateDirectory(std::filesystem::path path, int descriptor)
      : path_(std::move(path)), descriptor_(descriptor) {}
  ~UpdateDirectory();
  UpdateDirectory(const UpdateDirectory&) = delete;
  UpdateDirectory& operator=(const UpdateDirectory&) = delete;

  // The resolved path: no symbolic link in it.
  const std::filesystem::path& path() const { return path_; }
  // For openat() and the like; owned by this object.
  int descriptor() const { return descriptor_; }

 private:
  std::filesystem::path path_;
  int descriptor_;
};

// Resolves the folders of `directory` that exist, creates what is missing (parents with mode
// 0777, the directory itself with 0700, both before the umask), checks the whole way and answers
// the directory held open. A folder on the way must be a directory owned by root or by this user
// and writable by no one else unless it has the sticky bit (as /tmp has); the directory itself
// must be this user's, not a link, and writable by no one else, sticky or not. Fails with the
// system's text, or with a text that names the directory and, for a folder on the way, that
// folder, so that the user can see what to change.
shell::Result<std::shared_ptr<const UpdateDirectory>> open_update_directory(
    const std::filesystem::path& directory);

// The checks again, for a directory opened earlier: the way to its path must still pass, creating
// nothing, and must still lead to the very directory held open, which must still be private.
shell::Result<void> check_update_directory(const UpdateDirectory& directory);

}  // namespace vimel
