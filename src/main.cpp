// Process entry: puts the application together from what was fixed at build time, runs the event
// loop on this thread and decides how the process ends (0 normally, 101 after a fatal error).
// The program takes no arguments: main() does not even look at them.
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "app_context.hpp"
#include "build_settings.hpp"
#include "catalogues.hpp"
#include "commands/command_table.hpp"
#include "commands/program_bodies.hpp"
#include "config/access_policy.hpp"
#include "panel_window.hpp"
#include "shell/app.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_api.hpp"
#include "shell/texts.hpp"
#include "speech_bridge_js.hpp"
#include "startup.hpp"
#include "update/soup_signature_source.hpp"

namespace {

constexpr int kFatalExitCode = 101;
constexpr std::string_view kRunError = "error while running vimel desktop shell: ";

// One line on standard error; the program writes nothing else of its own.
int fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return kFatalExitCode;
}

int fatal(std::string_view prefix, const std::string& reason) {
  return fatal(std::string(prefix) + reason);
}

}  // namespace

int main() try {
  // Writing past a file-size limit must fail the write (and so the command) with the system's
  // text, not end the program; child processes get the default disposition back.
  std::signal(SIGXFSZ, SIG_IGN);

  // 1. The application context: identity, window icon, embedded assets, and the own pages' texts
  //    from the program's catalogues of the window's texts.
  const std::string catalogues = vimel::catalogue_folder();
  auto context = vimel::make_app_context(catalogues);
  if (!context.ok()) return fatal(kRunError, context.error());
  shell::AppBuilder builder(std::move(context).value());
  vimel::StartupParts parts = vimel::startup_parts_from_build_settings(builder.context());
  vimel::adapt_to_build(parts, builder);
  // The window's texts in the user's language, from the program's catalogues; the text domain is
  // the program's identifier.
  shell::use_text_domain(builder.context().identity.identifier, catalogues);

  // 2. The page API: the command dispatcher and the access policy are installed here, before
  //    the application is built. The policy follows the compiled-in panel URL, never an
  //    address the window is told to open instead.
  auto policy = vimel::access_policy_for_panel(vimel::settings::panel_url,
                                               vimel::settings::panel_domain, parts.panel_port);
  if (!policy.ok()) return fatal(kRunError, policy.error());
  vimel::SpeechCache speech_cache;
  parts.update.signature_source = vimel::make_https_signature_source(parts.update);
  vimel::ProgramBodies bodies(
      speech_cache, std::move(parts.update),
      [](std::function<void()> task) { shell::post_to_main(std::move(task)); });
  auto installed = shell::install_page_api(builder, std::move(policy).value(),
                                           vimel::command_handler(bodies), parts.page_api);
  if (!installed.ok()) return fatal(kRunError, installed.error());

  // 3. The set-up step, holding the panel URL and the window title, with the speech bridge.
  vimel::PanelSetup setup(parts.panel_url, vimel::settings::window_title);
  setup.set_extra_top_origins(parts.extra_top_origins);
  setup.set_developer_tools(vimel::settings::developer_tools);
  setup.set_outside_schemes(parts.outside_schemes);
  setup.add_init_script(
      std::string(vimel::bridge::speech_bridge_js, vimel::bridge::speech_bridge_js_size));
  builder.setup([setup = std::move(setup), prepare = std::move(parts.prepare_setup)](
                    shell::App& app) mutable -> shell::Result<void, shell::SetupError> {
    if (prepare) {
      auto prepared = prepare(setup);
      if (!prepared.ok()) return prepared;
    }
    return setup(app);
  });

  // 4. Toolkit and web engine, on this thread.
  auto app = std::move(builder).build();
  if (!app.ok()) {
    const shell::BuildError& error = app.error();
    if (error.kind == shell::BuildError::Kind::kToolkit)
      return fatal("Failed to initialize gtk backend!: ", error.reason);
    return fatal(kRunError, error.reason);
  }

  // 5. The event loop, until the window is closed or an exit is requested.
  auto ended = app->run();
  if (!ended.ok()) {
    const shell::SetupError& error = ended.error();
    if (error.kind == shell::SetupError::Kind::kAborted) return fatal(error.text);
    return fatal("Failed to setup app: error encountered during setup hook: ", error.text);
  }
  return *ended;
} catch (const std::exception& error) {
  // Nothing of ours throws past its layer; what still does (an allocation that failed, say)
  // ends the program as a fatal error, with the message and status of one.
  return fatal(kRunError, error.what());
}
