// The update commands: begin a download, append a piece, hand the installer to the system.
#pragma once

#include <cstdint>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/result.hpp"
#include "update/download_state.hpp"
#include "update/update_settings.hpp"

namespace vimel {

shell::Result<std::string> vimel_update_begin(DownloadState& slot, const std::string& filename,
                                              std::uint64_t total);
shell::Result<std::uint64_t> vimel_update_chunk(const shell::AppHandle& app, DownloadState& slot,
                                                const std::string& data);
shell::Result<std::string> vimel_update_install(const UpdateSettings& settings,
                                                const shell::AppHandle& app, DownloadState& slot);

}  // namespace vimel
