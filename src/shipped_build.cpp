// The shipped program takes the build settings as they are.
#include "startup.hpp"

namespace vimel {

void adapt_to_build(StartupParts&, shell::AppBuilder&) {}

}  // namespace vimel
