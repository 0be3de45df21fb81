// How long tts_speak holds its caller: runs it COUNT times and prints each call's duration in
// milliseconds, one per line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "commands/speech.hpp"

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 50;
  const std::string text = "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";
  const std::optional<std::string> lang = "fa-IR";
  for (int i = 0; i < count; ++i) {
    auto begin = std::chrono::steady_clock::now();
    auto spoken = vimel::tts_speak(text, lang, 1.0f);
    auto end = std::chrono::steady_clock::now();
    if (!spoken.ok()) {
      std::fprintf(stderr, "tts_speak: %s\n", spoken.error().c_str());
      return 1;
    }
    std::printf("%.4f\n", std::chrono::duration<double, std::milli>(end - begin).count());
  }
  return 0;
}
