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
                                                               const std::string& data) {
  return vimel::vimel_update_chunk(app, slot, data);
}

shell::Result<std::string> ProgramBodies::vimel_update_install(const shell::AppHandle& app,
                                                               DownloadState& slot) {
  return vimel::vimel_update_install(update_settings_, app, slot);
}

}  // namespace vimel
