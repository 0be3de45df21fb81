// Who the program is, as it shows itself to the shell and to the desktop.
#pragma once

#include <string_view>

namespace vimel::identity {

inline constexpr std::string_view product_name = "Vimel-volunteer";
inline constexpr std::string_view version = "1.0.0";
inline constexpr std::string_view identifier = "io.vimel.desktop.volunteer";
inline constexpr std::string_view authors = "Vimel";
inline constexpr std::string_view description = "Vimel desktop standalone \u2014 volunteer";
// SPDX identifier of the program's licence (LICENSE, packaging/copyright).
inline constexpr std::string_view license = "MIT";

// Scheme of the embedded local pages: "vimel://localhost/<path>", origin "vimel://localhost".
inline constexpr std::string_view local_scheme = "vimel";

}  // namespace vimel::identity
