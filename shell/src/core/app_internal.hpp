// Internal: how engine modules of the shell (the page API) join an application before it is
// built. Not part of the public interface; programs use the module's own install function.
#pragma once

#include <memory>

#include "extension.hpp"
#include "shell/app.hpp"

namespace shell::detail {

// Adds `extension` to the application that `builder` will build. The application owns it and
// calls its hooks on the main thread, in the order the extensions were added.
void add_extension(AppBuilder& builder, std::unique_ptr<Extension> extension);

}  // namespace shell::detail
