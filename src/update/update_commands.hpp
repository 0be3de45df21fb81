// The update commands: begin a download, append a piece, hand the installer to the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/result.hpp"
#include "update/download_state.hpp"
#include "update/update_settings.hpp"

namespace vimel {

shell::Result<std::string> vimel_update_begin(DownloadState& slot, const std::string& filename,
                                              std::uint64_t total);
// Decodes the piece `data` (base64 text) and appends it to the file a block at a time, in the
// download state's append block (no buffer of the whole piece), then emits the progress event.
shell::Result<std::uint64_t> vimel_update_chunk(const shell::AppHandle& app, DownloadState& slot,
                                                std::string_view data);
shell::Result<std::string> vimel_update_install(const UpdateSettings& settings,
                                                const shell::AppHandle& app, DownloadState& slot);

// vimel_update_install in three steps, for a caller that verifies the installer (which fetches
// its signature) away from the UI thread:
//   prepare_install   on the UI thread: the checks on the record and the file, which it holds
//                     open; marks the download state as verifying, so that begin, chunk and
//                     another install answer kBeingVerified until finish_install
//   verify_install    on any thread: the authenticity check, reading the held file only
//   finish_install    on the UI thread: clears the mark and, when verified, hands the file over
class PendingInstall;
shell::Result<std::shared_ptr<PendingInstall>> prepare_install(DownloadState& slot);
shell::Result<void> verify_install(const UpdateSettings& settings, const PendingInstall& pending);
shell::Result<std::string> finish_install(const shell::AppHandle& app, DownloadState& slot,
                                          PendingInstall& pending, shell::Result<void> verified);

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
