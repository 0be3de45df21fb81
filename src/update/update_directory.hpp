// The private directory that receives installers: "vimel-update" in the temporary directory.
#pragma once

#include <filesystem>

#include "shell/result.hpp"

namespace vimel {

// TMPDIR when set and not empty (made absolute), else "/tmp", with "vimel-update" appended.
std::filesystem::path update_directory_path();

// Creates the update directory (missing parents with the usual mode, the directory itself with
// 0700) and checks that it is private: a real directory, not a symbolic link, owned by this user,
// writable by nobody else. Fails with the system's text, or with a text that names the directory
// so that the user can remove it.
shell::Result<void> prepare_update_directory(const std::filesystem::path& directory);

// The privacy test alone, for a directory that should already exist.
shell::Result<void> check_update_directory(const std::filesystem::path& directory);

}  // namespace vimel
