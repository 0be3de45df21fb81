// Where the program's catalogues of the window's texts are (po/ builds them): the "locale" folder
// beside the executable when there is one, which is how the build folder lays them out, else the
// installed place relative to the executable (bin/../share/locale), so that an installed program
// and a package, whatever prefix they were built for, find their own.
#pragma once

#include <string>

namespace vimel {

std::string catalogue_folder();

// Where the shell's web-process extension is, found the same way: "web-extensions" beside the
// executable, else the installed place relative to it (bin/../lib/vimel-volunteer/web-extensions).
std::string web_extension_folder();

}  // namespace vimel
