// Where the program's catalogues of the window's texts are (po/ builds them): the "locale" folder
// beside the executable when there is one, which is how the build folder lays them out, else the
// installed place relative to the executable (bin/../share/locale), so that an installed program
// and a package, whatever prefix they were built for, find their own.
#pragma once

#include <string>

namespace vimel {

std::string catalogue_folder();

}  // namespace vimel
