// Process entry: puts the application together from what was fixed at build time, runs the event
// loop on this thread and decides how the process ends (0 normally, 101 after a fatal error).
// The program takes no arguments: main() does not even look at them.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "app_context.hpp"
#include "build_settings.hpp"
#include "panel_window.hpp"
#include "shell/app.hpp"

#if VIMEL_HAVE_PAGE_API
#include "commands/command_table.hpp"
#include "commands/program_bodies.hpp"
#include "config/access_policy.hpp"
#include "shell/page_api.hpp"
#include "update/soup_signature_source.hpp"
#endif

#if VIMEL_HAVE_SPEECH_BRIDGE
#include "speech_bridge_js.hpp"
#endif
#ifdef VIMEL_TEST_BUILD
#include "test_build.hpp"
#endif

namespace {

constexpr int kFatalExitCode = 101;

// One line on standard error; the program writes nothing else of its own.
int fatal(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  std::fflush(stderr);
  return kFatalExitCode;
}

}  // namespace

int main() {
  // Writing past a file-size limit must fail the write (and so the command) with the system's
  // text, not end the program; child processes get the default disposition back.
  std::signal(SIGXFSZ, SIG_IGN);
#ifdef VIMEL_TEST_BUILD
  const vimel::test_build::Environment test_environment = vimel::test_build::read_environment();
#endif

  // 1. The application context: identity, window icon, embedded assets.
  auto context = vimel::make_app_context();
  if (!context.ok()) return fatal("error while running vimel desktop shell: " + context.error());
  shell::AppBuilder builder(std::move(context).value());

  // 2. The page API: the command dispatcher and the access policy are installed here, before
  //    the application is built. The policy follows the compiled-in panel URL, never the test
  //    build's override of the address the window opens.
#if VIMEL_HAVE_PAGE_API
  auto policy =
      vimel::access_policy_for_panel(vimel::settings::panel_url, vimel::settings::panel_domain);
  if (!policy.ok()) return fatal("error while running vimel desktop shell: " + policy.error());
  vimel::SpeechCache speech_cache;
  vimel::UpdateSettings update_settings;
  update_settings.public_key = std::string(vimel::settings::update_public_key);
  update_settings.signature_url = vimel::signature_url_for_build(
      vimel::settings::update_signature_url, vimel::settings::panel_url);
  update_settings.running_version = builder.context().identity.version.to_string();
#ifdef VIMEL_TEST_BUILD
  if (test_environment.update_public_key)
    update_settings.public_key = *test_environment.update_public_key;
  update_settings.test_proxy_url = test_environment.proxy_url;
  update_settings.test_ca_file = test_environment.ca_file;
#endif
  update_settings.signature_source = vimel::make_https_signature_source(update_settings);
  vimel::ProgramBodies bodies(speech_cache, std::move(update_settings));
  shell::PageApiOptions page_api;
  page_api.identity = builder.context().identity;
  page_api.local_origin = shell::local_origin(builder.context());
#ifdef VIMEL_TEST_BUILD
  if (test_environment.page_api_global) page_api.global_name = *test_environment.page_api_global;
#endif
  auto installed = shell::install_page_api(builder, std::move(policy).value(),
                                           vimel::command_handler(bodies), std::move(page_api));
  if (!installed.ok())
    return fatal("error while running vimel desktop shell: " + installed.error());
#endif

  // 3. The set-up step, holding the two build settings.
  std::string_view panel_url = vimel::settings::panel_url;
#ifdef VIMEL_TEST_BUILD
  if (test_environment.panel_url) panel_url = *test_environment.panel_url;
  vimel::test_build::install(builder, test_environment);
#endif
  vimel::PanelSetup setup(panel_url, vimel::settings::window_title);
#if VIMEL_HAVE_SPEECH_BRIDGE
  setup.add_init_script(
      std::string(vimel::bridge::speech_bridge_js, vimel::bridge::speech_bridge_js_size));
#endif
#ifdef VIMEL_TEST_BUILD
  builder.setup(vimel::test_build::with_test_scripts(std::move(setup), test_environment));
#else
  builder.setup(std::move(setup));
#endif

  // 4. Toolkit and web engine, on this thread.
  auto app = std::move(builder).build();
  if (!app.ok()) {
    const shell::BuildError& error = app.error();
    if (error.kind == shell::BuildError::Kind::kToolkit)
      return fatal("Failed to initialize gtk backend!: " + error.reason);
    return fatal("error while running vimel desktop shell: " + error.reason);
  }

  // 5. The event loop, until the window is closed or an exit is requested.
  auto ended = app->run();
  if (!ended.ok()) {
    const shell::SetupError& error = ended.error();
    if (error.kind == shell::SetupError::Kind::kAborted) return fatal(error.text);
    return fatal("Failed to setup app: error encountered during setup hook: " + error.text);
  }
  return *ended;
}
