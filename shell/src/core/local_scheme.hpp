// Internal: the local scheme that serves the embedded assets.
#pragma once

#include "app_impl.hpp"

namespace shell::detail {

// Registers "<local scheme>://localhost/<path>" on the application's web context: a secure
// origin whose pages come from the asset table only.
void register_local_scheme(App::Impl& app);

}  // namespace shell::detail
