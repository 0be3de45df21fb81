// Whether a received installer may be started: signed by the configured publisher key, for
// this file name, with a version newer than the running program's.
#pragma once

#include <cstdint>
#include <string>

#include "shell/result.hpp"
#include "update/update_settings.hpp"

namespace vimel {

// Checks the installer named `name` (the cleaned installer name) whose content is read from
// `fd` (`size` bytes from offset 0). Failure texts: "update signing key not configured",
// "installer signature unavailable", "installer signature invalid", "installer is not newer
// than this version", or the system's text when the file cannot be read.
shell::Result<void> verify_installer(const UpdateSettings& settings, const std::string& name,
                                     int fd, std::uint64_t size);

// The address of the signature of installer `name`.
std::string signature_url_for(const UpdateSettings& settings, const std::string& name);

}  // namespace vimel
