// The update commands: begin a download, append a piece, hand the installer to the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// What the hand-off starts for an installer, chosen by its lower-cased suffix.
struct HandOff {
  enum class Kind {
    kProgram,          // .exe, .msi: the file itself, with the silent-update arguments
    kExecutableImage,  // .appimage: the file itself, made executable first
    kFileOpener,       // anything else: the desktop's file opener with the full path
  };
  Kind kind;
  std::string program;
  std::vector<std::string> arguments;
};
HandOff plan_hand_off(const std::filesystem::path& installer);

}  // namespace vimel
