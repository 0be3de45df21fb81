// The shell's texts in the user's language (download bar, context menu, own pages, dialogs).
// They are English in the sources and looked up, through GNU gettext, in the application's own
// text domain, whose catalogues the program ships; the language follows the user's locale.
#pragma once

#include <string>

namespace shell {

// The shell's texts from now on come from `domain` (the program's identifier, say), whose
// catalogues lie under `catalogue_folder` as "<language>/LC_MESSAGES/<domain>.mo". Once, on the
// main thread, before the application is built; until then, and without it, they stay English.
void use_text_domain(std::string domain, const std::string& catalogue_folder);

}  // namespace shell
