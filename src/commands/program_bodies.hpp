// The program's command bodies: the speech and update commands, with the program-lifetime
// values they need.
#pragma once

#include <functional>

#include "commands/command_table.hpp"
#include "commands/speech.hpp"
#include "update/update_settings.hpp"

namespace vimel {

// Runs a task on the UI thread; may be called from any thread (the program passes the event
// loop's own way in).
using PostToUiThread = std::function<void(std::function<void()>)>;

class ProgramBodies final : public CommandBodies {
 public:
  // `speech_cache` must outlive the bodies. The installer's verification runs on a thread of
  // its own and answers through `post_to_ui`.
  ProgramBodies(SpeechCache& speech_cache, UpdateSettings update_settings,
                PostToUiThread post_to_ui)
      : speech_cache_(speech_cache),
        update_settings_(std::move(update_settings)),
        post_to_ui_(std::move(post_to_ui)) {}

  bool tts_available() override;
  shell::Result<std::monostate> tts_speak(const std::string& text,
                                          const std::optional<std::string>& lang,
                                          float rate) override;
  void tts_stop() override;
  shell::Result<std::string> vimel_update_begin(DownloadState& slot, const std::string& filename,
                                                std::uint64_t total) override;
  shell::Result<std::uint64_t> vimel_update_chunk(const shell::AppHandle& app, DownloadState& slot,
                                                  std::string_view data) override;
  void vimel_update_install(const shell::AppHandle& app, DownloadState& slot,
                            InstallDone done) override;

 private:
  SpeechCache& speech_cache_;
  UpdateSettings update_settings_;
  PostToUiThread post_to_ui_;
};

}  // namespace vimel
