// The program's command bodies: the speech and update commands, with the program-lifetime
// values they need.
#pragma once

#include "commands/command_table.hpp"
#include "commands/speech.hpp"
#include "update/update_settings.hpp"

namespace vimel {

class ProgramBodies final : public CommandBodies {
 public:
  // `speech_cache` must outlive the bodies.
  ProgramBodies(SpeechCache& speech_cache, UpdateSettings update_settings)
      : speech_cache_(speech_cache), update_settings_(std::move(update_settings)) {}

  bool tts_available() override;
  shell::Result<std::monostate> tts_speak(const std::string& text,
                                          const std::optional<std::string>& lang,
                                          float rate) override;
  void tts_stop() override;
  shell::Result<std::string> vimel_update_begin(DownloadState& slot, const std::string& filename,
                                                std::uint64_t total) override;
  shell::Result<std::uint64_t> vimel_update_chunk(const shell::AppHandle& app, DownloadState& slot,
                                                  const std::string& data) override;
  shell::Result<std::string> vimel_update_install(const shell::AppHandle& app,
                                                  DownloadState& slot) override;

 private:
  SpeechCache& speech_cache_;
  UpdateSettings update_settings_;
};

}  // namespace vimel
