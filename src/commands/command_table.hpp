// The program's command table: the six commands pages may call, their arguments and answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"
#include "shell/result.hpp"
#include "update/download_state.hpp"

namespace vimel {

// The command names, matched byte for byte.
inline constexpr std::array<std::string_view, 6> kCommandNames = {
    "tts_available",      "tts_speak",          "tts_stop",
    "vimel_update_begin", "vimel_update_chunk", "vimel_update_install",
};

// The bodies of the six commands, with the decoded arguments of the table. The program's
// implementation forwards to the speech and update commands (program_bodies.hpp); tests record.
class CommandBodies {
 public:
  virtual ~CommandBodies() = default;
  virtual bool tts_available() = 0;
  virtual shell::Result<std::monostate> tts_speak(const std::string& text,
                                                  const std::optional<std::string>& lang,
                                                  float rate) = 0;
  virtual void tts_stop() = 0;
  virtual shell::Result<std::string> vimel_update_begin(DownloadState& slot,
                                                        const std::string& filename,
                                                        std::uint64_t total) = 0;
  // `data` is a view of the call's payload where it can be (shell::args::StringArg).
  virtual shell::Result<std::uint64_t> vimel_update_chunk(const shell::AppHandle& app,
                                                          DownloadState& slot,
                                                          std::string_view data) = 0;
  // Answers through `done`, on the UI thread, now or later: the installer is verified away
  // from the UI thread (its signature is fetched), so the window stays responsive meanwhile.
  using InstallDone = std::function<void(shell::Result<std::string>)>;
  virtual void vimel_update_install(const shell::AppHandle& app, DownloadState& slot,
                                    InstallDone done) = 0;
};

// Handles one call: false, without reading the payload, when the name is not one of the six;
// otherwise decodes the arguments in table order (the first failure answers the call), runs the
// body, answers with its outcome and returns true.
bool dispatch(CommandBodies& bodies, shell::Invocation& call);

// The dispatcher as the shell's command handler. `bodies` must outlive the handler.
shell::CommandHandler command_handler(CommandBodies& bodies);

}  // namespace vimel
