#include "commands/speech.hpp"

#include <errno.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "commands/process.hpp"
#include "shell/os_error.hpp"
#include "shell/utf8.hpp"

namespace vimel {

namespace speech {

namespace {

process::Invocation which_invocation() {
  return {kPathProbe,
          {kSpeechTool},
          {process::Stream::kInherit, process::Stream::kNullDevice, process::Stream::kNullDevice}};
}

}  // namespace

bool probe() {
  auto ended = process::run_and_wait(which_invocation(), kWaitLimit);
  return ended.ok() && ended->succeeded();
}

bool probe(process::WaitGuard& guard) {
  auto ended = guard.run(which_invocation());
  return ended.ok() && ended->succeeded();
}

int rate_value(float rate) {
  if (std::isnan(rate)) return 0;
  float clamped = rate < 0.1f ? 0.1f : (rate > 2.0f ? 2.0f : rate);
  float scaled = (clamped - 1.0f) * 100.0f;
  float rounded = std::round(scaled);  // halves away from zero
  // Saturating conversion; 2^31 is exactly representable as a float, INT32_MAX is not.
  std::int32_t value;
  if (rounded >= 2147483648.0f) {
    value = std::numeric_limits<std::int32_t>::max();
  } else if (rounded < -2147483648.0f) {
    value = std::numeric_limits<std::int32_t>::min();
  } else {
    value = static_cast<std::int32_t>(rounded);
  }
  return value < -100 ? -100 : (value > 100 ? 100 : value);
}

std::string_view language_code(std::string_view lang) {
  return lang.substr(0, lang.find_first_of("-_"));
}

std::string_view first_code_points(std::string_view utf8, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < utf8.size(); ++taken) {
    shell::utf8::decode_step(utf8, offset);
  }
  return utf8.substr(0, offset);
}

bool is_white_space(char32_t c) {
  // The White_Space property of the Unicode Character Database (PropList.txt).
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view utf8) {
  std::size_t begin = utf8.size();
  std::size_t end = 0;
  for (std::size_t offset = 0; offset < utf8.size();) {
    const std::size_t start = offset;
    if (!is_white_space(shell::utf8::next_code_point(utf8, offset))) {
      if (begin == utf8.size()) begin = start;
      end = offset;
    }
  }
  if (begin >= end) return utf8.substr(utf8.size());
  return utf8.substr(begin, end - begin);
}

std::vector<std::string> speaking_arguments(std::string_view spoken,
                                            const std::optional<std::string>& lang, float rate) {
  std::vector<std::string> arguments{"-r", std::to_string(rate_value(rate))};
  if (lang) {
    arguments.emplace_back("-l");
    arguments.emplace_back(language_code(*lang));
  }
  // End of options: a text that begins with "-" is spoken, not taken for an option.
  arguments.emplace_back("--");
  arguments.emplace_back(spoken);
  return arguments;
}

namespace {

// "spd-say -C", waited for (bounded); how it went does not matter to the callers. False only when
// the cancel run is stuck and nothing was started.
bool cancel_speech(process::WaitGuard& guard) {
  process::Invocation cancel{kSpeechTool, {"-C"}, {}};
  auto ended = guard.run(cancel);
  return !(ended.ok() && ended->kind == process::EndKind::kStuck);
}

}  // namespace

}  // namespace speech

bool tts_available(SpeechCache& cache) {
  if (!cache.probed) {
    cache.available = speech::probe(cache.probe_runs);
    cache.probed = true;
  }
  return cache.available;
}

shell::Result<std::monostate> tts_speak(SpeechCache& cache, const std::string& text,
                                        const std::optional<std::string>& lang, float rate) {
  if (!speech::probe(cache.probe_runs)) return shell::fail("no tts backend");
  std::string_view spoken = speech::first_code_points(text, speech::kTextLimit);
  // A blank text is not spoken, and earlier speech is left alone.
  if (speech::trim_white_space(spoken).empty()) return std::monostate{};
  // A client that does not get through a cancel would not get through an utterance either, and
  // each one started would hang on: nothing is spoken until the client answers again.
  if (!speech::cancel_speech(cache.cancel_runs)) return shell::fail(speech::kNotResponding);
  // No program argument can hold a NUL. The language code might leave a NUL of `lang` out, but a
  // request carrying one is refused whole, like a text that holds one.
  if (lang && lang->find('\0') != std::string::npos) {
    return shell::fail(shell::os_error_text(EINVAL));
  }
  process::Invocation speaking{
      speech::kSpeechTool,
      speech::speaking_arguments(spoken, lang, rate),
      {process::Stream::kInherit, process::Stream::kNullDevice, process::Stream::kNullDevice}};
  // Not waited for: the utterance lives on its own, and the child is reaped by a later call.
  auto started = process::start(speaking);
  if (!started) return shell::fail(shell::os_error_text(started.error()));
  return std::monostate{};
}

void tts_stop(SpeechCache& cache) {
  if (speech::probe(cache.probe_runs)) (void)speech::cancel_speech(cache.cancel_runs);
}

namespace {

SpeechCache& shared_cache() {
  static SpeechCache cache;
  return cache;
}

}  // namespace

shell::Result<std::monostate> tts_speak(const std::string& text,
                                        const std::optional<std::string>& lang, float rate) {
  return tts_speak(shared_cache(), text, lang, rate);
}

void tts_stop() { tts_stop(shared_cache()); }

}  // namespace vimel
