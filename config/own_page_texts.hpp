// The program's texts for the shell's own pages (a failed load, a web process that ended):
// Persian first, then English.
#pragma once

#include "shell/own_pages.hpp"

namespace vimel {

shell::OwnPageTexts own_page_texts();

}  // namespace vimel
