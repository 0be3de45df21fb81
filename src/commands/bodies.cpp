#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/program_bodies.hpp"
#include "update/update_commands.hpp"

namespace vimel {

bool ProgramBodies::tts_available() { return vimel::tts_available(speech_cache_); }

shell::Result<std::monostate> ProgramBodies::tts_speak(const std::string& text,
                                                       const std::optional<std::string>& lang,
                                                       float rate) {
  return vimel::tts_speak(speech_cache_, text, lang, rate);
}

void ProgramBodies::tts_stop() { vimel::tts_stop(speech_cache_); }

shell::Result<std::string> ProgramBodies::vimel_update_begin(DownloadState& slot,
                                                             const std::string& filename,
                                                             std::uint64_t total) {
  return vimel::vimel_update_begin(slot, filename, total);
}

shell::Result<std::uint64_t> ProgramBodies::vimel_update_chunk(const shell::AppHandle& app,
                                                               DownloadState& slot,
                                                               std::string_view data) {
  return vimel::vimel_update_chunk(app, slot, data);
}

void ProgramBodies::vimel_update_install(const shell::AppHandle& app, DownloadState& slot,
                                         InstallDone done) {
  auto pending = vimel::prepare_install(slot);
  if (!pending) return done(shell::fail(std::move(pending).error()));
  std::shared_ptr<PendingInstall> install = std::move(*pending);
  // The verification waits for the signature server (up to its deadline) on a thread of its
  // own; the hand-off and the answer come back to the UI thread. The thread holds copies of
  // what it reads; the download state outlives every call.
  auto verify = [settings = update_settings_, post = post_to_ui_, app, &slot, install, done]() {
    shell::Result<void> verified = vimel::verify_install(settings, *install);
    post([app, &slot, install, done, verified = std::move(verified)]() mutable {
      done(vimel::finish_install(app, slot, *install, std::move(verified)));
    });
  };
  try {
    std::thread(std::move(verify)).detach();
  } catch (const std::system_error& failure) {
    done(vimel::finish_install(app, slot, *install, shell::fail(failure.what())));
  }
}

}  // namespace vimel
