// The program's application context: identity, window icon, embedded assets, local scheme, the
// texts of the shell's own pages.
#pragma once

#include <string>

#include "shell/config.hpp"
#include "shell/result.hpp"

namespace vimel {

// Built once at start-up and handed to the shell, with the own pages' texts in the languages of
// the catalogues under `catalogue_folder` (catalogues.hpp). Fails only if the compiled-in values
// are inconsistent, which the unit tests rule out.
shell::Result<shell::AppContext> make_app_context(const std::string& catalogue_folder);

}  // namespace vimel
