/*
 * Turns environment variables into overrides of the start-up parts and of the web engine's network
 * set-up. adapt_to_build() reads them all into one Environment, then writes the panel URL, update
 * key, update proxy, CA file and page global straight into the parts. The rest waits in callbacks:
 * one configures the web context's proxy and certificate, the other runs in the set-up step and
 * may add a script to the panel window. Both callbacks hold their own copies, since the
 * Environment is local to adapt_to_build().
 */
#include "test_build.hpp"

#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/os_error.hpp"
#include "startup.hpp"
#include "test_widgets.hpp"

namespace vimel::test_build {
namespace {

// Unset and set-to-empty both come back as "", so a setting for which the two differ has to call
// getenv itself.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Empty items are dropped but spaces are kept: "a.test,,b.test" gives two hosts, while "a.test,
// b.test" gives a second one that starts with a space.
std::vector<std::string> split_hosts(const std::string& text) {
  std::vector<std::string> hosts;
  std::stringstream stream(text);
  std::string host;
  while (std::getline(stream, host, ','))
    if (!host.empty()) hosts.push_back(host);
  return hosts;
}

// Applies the proxy and the certificate in the web engine's network process, which is where
// requests are made (a resolver change in this process would not reach it).
void configure_network(const Environment& environment, WebKitWebContext* context) {
  if (!environment.proxy_url.empty()) {
    // The null list names no hosts to ignore, so requests to local addresses go through the proxy
    // as well.
    g_autoptr(WebKitNetworkProxySettings) proxy =
        webkit_network_proxy_settings_new(environment.proxy_url.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        proxy);
  }
  if (!environment.cert_file.empty()) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GTlsCertificate) certificate =
        g_tls_certificate_new_from_file(environment.cert_file.c_str(), &error);
    if (certificate == nullptr) {
      // A harness fault: say so loudly rather than fail every TLS load quietly.
      g_printerr("test build: cannot read %s: %s\n", environment.cert_file.c_str(), error->message);
      // The proxy set above stays in force; only the certificate exceptions are left out.
      return;
    }
    // Each exception ties this one certificate to one host, so with an empty host list the
    // certificate file has no effect.
    for (const std::string& host : environment.cert_hosts)
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  }
}

// The extra initialisation script, read when the set-up step runs (before any window exists);
// a file that cannot be read fails the step.
shell::Result<void, shell::SetupError> add_test_script(const std::string& file, PanelSetup& setup) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return shell::fail(shell::SetupError::failed("cannot read the test script " + file + ": " +
                                                 shell::os_error_text(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  setup.add_init_script(text.str());
  return {};
}

}  // namespace

Environment read_environment() {
  Environment environment;
  // The optional stays empty only when the variable is unset; a value of "" is kept and later
  // replaces the compiled-in URL.
  if (const char* url = std::getenv("VIMEL_TEST_PANEL_URL")) environment.panel_url = url;
  environment.proxy_url = variable("VIMEL_TEST_PROXY");
  environment.cert_file = variable("VIMEL_TEST_CERT_FILE");
  environment.cert_hosts = split_hosts(variable("VIMEL_TEST_CERT_HOSTS"));
  environment.ca_file = variable("VIMEL_TEST_CA_FILE");
  environment.init_script_file = variable("VIMEL_TEST_INIT_SCRIPT");
  if (const char* key = std::getenv("VIMEL_TEST_UPDATE_PUBLIC_KEY"))
    environment.update_public_key = key;
  if (const char* name = std::getenv("VIMEL_TEST_PAGE_API_GLOBAL"))
    environment.page_api_global = name;
  environment.widget_dump_file = variable("VIMEL_TEST_WIDGET_DUMP");
  // Only the exact text "off" gives false; unset, empty or "OFF" all give true.
  environment.developer_tools = variable("VIMEL_TEST_DEVELOPER_TOOLS") != "off";
  return environment;
}

}  // namespace vimel::test_build

namespace vimel {

void adapt_to_build(StartupParts& parts, shell::AppBuilder& builder) {
  const test_build::Environment environment = test_build::read_environment();
  if (environment.panel_url) parts.panel_url = *environment.panel_url;
  if (environment.update_public_key) parts.update.public_key = *environment.update_public_key;
  // Unlike the optional overrides, these two are assigned even when their variables are unset,
  // which leaves them empty.
  parts.update.test_proxy_url = environment.proxy_url;
  parts.update.test_ca_file = environment.ca_file;
  if (environment.page_api_global) parts.page_api.global_name = *environment.page_api_global;
  test_build::watch_widget_dump_requests(environment.widget_dump_file);
  if (!environment.proxy_url.empty() || !environment.cert_file.empty()) {
    builder.configure_web_context([environment](WebKitWebContext* context) {
      test_build::configure_network(environment, context);
    });
  }
  // No script file is a normal case and succeeds; a named file that cannot be opened fails the
  // set-up step.
  parts.prepare_setup = [file = environment.init_script_file,
                         developer_tools = environment.developer_tools](
                            PanelSetup& setup) -> shell::Result<void, shell::SetupError> {
    if (!developer_tools) setup.set_developer_tools(false);
    if (file.empty()) return {};
    return test_build::add_test_script(file, setup);
  };
}

}  // namespace vimel
