// The speech commands: availability, speaking one text, silencing.
//
// Speech is done entirely by child processes: a search-path probe ("which spd-say"), a cancel run
// of the client ("spd-say -C") and one client process per utterance. Waits for the probe and the
// cancel run are bounded (see kWaitLimit): a speech service that hangs must not freeze the window,
// since commands run on the UI thread. Nor may the bounded waits add up over many calls: once the
// probe or the cancel run has overrun, that run counts as stuck (process::WaitGuard), and the
// commands stop waiting for it until a background run of it has ended by itself. While the
// cancel run is stuck, tts_speak answers "speech client not responding" at once and speaks
// nothing (an utterance would hang just as the cancel run does, and pile up), and tts_stop
// answers at once; while the probe is stuck, speech counts as unavailable.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/process.hpp"
#include "shell/result.hpp"

namespace vimel {

namespace speech {
// Longest wait for the probe or a cancel run; a child that overruns is ended and counts as failed,
// and that kind of run counts as stuck until it shows that it ends again.
inline constexpr std::chrono::milliseconds kWaitLimit{2000};
// The answer of tts_speak while the cancel run is stuck.
inline constexpr const char* kNotResponding = "speech client not responding";
}  // namespace speech

// The speech commands' state for the life of the process: the availability answer, fixed by the
// first tts_available call, and the guards that keep waits for a hanging probe or cancel run from
// adding up. Touched on the main thread only.
struct SpeechCache {
  SpeechCache() : probe_runs(speech::kWaitLimit), cancel_runs(speech::kWaitLimit) {}

  bool probed = false;
  bool available = false;
  process::WaitGuard probe_runs;
  process::WaitGuard cancel_runs;
};

bool tts_available(SpeechCache& cache);
shell::Result<std::monostate> tts_speak(SpeechCache& cache, const std::string& text,
                                        const std::optional<std::string>& lang, float rate);
void tts_stop(SpeechCache& cache);

// The same commands for callers that keep no SpeechCache of their own: they share one for the
// whole process.
shell::Result<std::monostate> tts_speak(const std::string& text,
                                        const std::optional<std::string>& lang, float rate);
void tts_stop();

namespace speech {

inline constexpr const char* kSpeechTool = "spd-say";
inline constexpr const char* kPathProbe = "which";
// Most code points of a text that are spoken.
inline constexpr std::size_t kTextLimit = 400;

// Whether the speech tool is on the search path now ("which spd-say" ends with status 0 within
// kWaitLimit). Not cached.
bool probe();
// The same through `guard`: false at once while the probe is stuck.
bool probe(process::WaitGuard& guard);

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
