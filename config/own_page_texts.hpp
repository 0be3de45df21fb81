// The program's texts for the shell's own pages (a failed load, a web process that ended): the
// shell's English texts in each language the program ships a catalogue of (Persian, right to
// left), one after the other, then English. They are read from the catalogue files themselves,
// whatever the user's language, since the pages show every language at once.
#pragma once

#include <string>

#include "shell/own_pages.hpp"

namespace vimel {

// `catalogue_folder` holds "<language>/LC_MESSAGES/<domain>.mo"; a language whose catalogue is
// not there (the program was moved away from it) is left out.
shell::OwnPageTexts own_page_texts(const std::string& catalogue_folder, const std::string& domain);

}  // namespace vimel
