// The speech commands: availability, speaking one text, silencing.
#pragma once

#include <optional>
#include <string>

#include "shell/result.hpp"

namespace vimel {

// Process-wide availability answer, fixed by the first tts_available call. Touched on the main
// thread only.
struct SpeechCache {
  bool probed = false;
  bool available = false;
};

bool tts_available(SpeechCache& cache);
shell::Result<std::monostate> tts_speak(const std::string& text,
                                        const std::optional<std::string>& lang, float rate);
void tts_stop();

}  // namespace vimel
