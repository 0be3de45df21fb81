// Speaks one text through the speech commands: speech_say TEXT LANG RATE (LANG "-" for none).
// Prints "ok" or the error text; exit status 0 on success. Used by the real-client check.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "commands/speech.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: speech_say TEXT LANG RATE\n");
    return 2;
  }
  std::optional<std::string> lang;
  if (std::string(argv[2]) != "-") lang = argv[2];
  auto spoken = vimel::tts_speak(argv[1], lang, std::strtof(argv[3], nullptr));
  if (!spoken.ok()) {
    std::printf("%s\n", spoken.error().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
