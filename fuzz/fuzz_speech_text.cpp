// The speech commands' handling of page text: the code-point cut, the white-space trim and the
// language code never read outside the input and keep their promises on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "commands/speech.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized copy, so that any read past the end is seen by the address sanitizer.
  std::unique_ptr<char[]> copy(new char[size]);
  for (std::size_t i = 0; i < size; ++i) copy[i] = static_cast<char>(data[i]);
  std::string_view text(copy.get(), size);
  std::size_t limit = size == 0 ? 0 : data[0] % 8;

  std::string_view cut = vimel::speech::first_code_points(text, limit);
  check(cut.data() == text.data() && cut.size() <= text.size());
  check(cut.size() <= 4 * limit);
  // Cutting again at the same count changes nothing; one more code point only adds.
  check(vimel::speech::first_code_points(cut, limit) == cut);
  check(vimel::speech::first_code_points(text, limit + 1).substr(0, cut.size()) == cut);

  std::string_view trimmed = vimel::speech::trim_white_space(text);
  check(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + size);
  check(vimel::speech::trim_white_space(trimmed) == trimmed);

  std::string_view code = vimel::speech::language_code(text);
  check(code.data() == text.data() && code.find_first_of("-_") == std::string_view::npos);
  return 0;
}
