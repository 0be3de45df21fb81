// Paths as the page sees them: text, with byte sequences that are not UTF-8 replaced.
#pragma once

#include <filesystem>
#include <string>

#include "shell/utf8.hpp"

namespace vimel {

// The path's bytes with every maximal ill-formed UTF-8 subpart replaced by U+FFFD.
inline std::string path_text(const std::filesystem::path& path) {
  return shell::utf8::replace_invalid(path.native());
}

}  // namespace vimel
