// Paths as the page sees them: text, with byte sequences that are not UTF-8 replaced.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vimel {

// `bytes` with every maximal ill-formed UTF-8 subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

inline std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

}  // namespace vimel
