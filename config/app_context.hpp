// The program's application context: identity, window icon, embedded assets, local scheme, the
// texts of the shell's own pages.
#pragma once

#include "shell/config.hpp"
#include "shell/result.hpp"

namespace vimel {

// Built once at start-up and handed to the shell. Fails only if the compiled-in values are
// inconsistent, which the unit tests rule out.
shell::Result<shell::AppContext> make_app_context();

}  // namespace vimel
