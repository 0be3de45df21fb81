// The speech commands: availability, speaking one text, silencing.
//
// Speech is done entirely by child processes: a search-path probe ("which spd-say"), a cancel run
// of the client ("spd-say -C") and one client process per utterance. Waits for the probe and the
// cancel run are bounded (see kWaitLimit): a speech service that hangs must not freeze the window,
// since commands run on the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

namespace speech {

inline constexpr const char* kSpeechTool = "spd-say";
inline constexpr const char* kPathProbe = "which";
// Most code points of a text that are spoken.
inline constexpr std::size_t kTextLimit = 400;
// Longest wait for the probe or a cancel run; a child that overruns is ended and counts as failed.
inline constexpr std::chrono::milliseconds kWaitLimit{2000};

// Whether the speech tool is on the search path now ("which spd-say" ends with status 0 within
// kWaitLimit). Not cached.
bool probe();

// The client's rate value for a page rate: clamped to 0.1..2.0, (r - 1) * 100 in single
// precision, rounded half away from zero, saturated to int32, clamped to -100..100. NaN gives 0.
int rate_value(float rate);

// The part of `lang` before its first "-" or "_" (all of it when it holds neither).
std::string_view language_code(std::string_view lang);

// The first `count` code points of UTF-8 text (all of it when shorter). Ill-formed bytes count as
// the page's engine would read them: one code point (U+FFFD) per maximal ill-formed subpart.
std::string_view first_code_points(std::string_view utf8, std::size_t count);

// Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `utf8` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view utf8);

// The speaking run's arguments: "-r" N, then "-l" code when `lang` is given (even an empty code),
// then "--" and the spoken text as one argument, untrimmed.
std::vector<std::string> speaking_arguments(std::string_view spoken,
                                            const std::optional<std::string>& lang, float rate);

}  // namespace speech
}  // namespace vimel
