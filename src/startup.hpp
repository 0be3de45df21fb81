// What start-up puts together from the build settings before the application is built, and
// the one place where a build variant changes it: the shipped program changes nothing
// (shipped_build.cpp); the test build routes the program to the test servers (test_build.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/access_policy.hpp"
#include "panel_window.hpp"
#include "shell/app.hpp"
#include "shell/page_api.hpp"
#include "update/update_settings.hpp"

namespace vimel {

struct StartupParts {
  std::string panel_url;           // the page the window opens
  UpdateSettings update;           // the update commands' settings (no signature source yet)
  shell::PageApiOptions page_api;  // the page API's options
  // Origins the panel window may show besides the admitted ones (VIMEL_EXTRA_TOP_ORIGINS).
  std::vector<std::string> extra_top_origins;
  // Schemes whose links the window hands out besides the web's, mail, telephone and text
  // messages (VIMEL_OUTSIDE_SCHEMES).
  std::vector<std::string> outside_schemes;
  // Runs first in the set-up step, before the window exists; it may add initialisation
  // scripts to the panel window, or fail the step. Empty: nothing to do.
  std::function<shell::Result<void, shell::SetupError>(PanelSetup& setup)> prepare_setup;
  // Which port of the panel host the access policy admits: https's default, except in a
  // development build, whose panel on this machine has a port of its own.
  PanelPort panel_port = PanelPort::kDefault;
};

// The parts as the compiled-in build settings and the application context give them.
StartupParts startup_parts_from_build_settings(const shell::AppContext& context);

// The build variant's changes, through the shell's public interface only.
void adapt_to_build(StartupParts& parts, shell::AppBuilder& builder);

}  // namespace vimel
