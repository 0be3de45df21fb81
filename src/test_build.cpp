#include "test_build.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "app_internal.hpp"
#include "shell/os_error.hpp"

namespace vimel::test_build {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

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
class TestNetwork final : public shell::detail::Extension {
 public:
  explicit TestNetwork(Environment environment) : environment_(std::move(environment)) {}

  void on_web_context(WebKitWebContext* context) override {
    if (!environment_.proxy_url.empty()) {
      WebKitNetworkProxySettings* proxy =
          webkit_network_proxy_settings_new(environment_.proxy_url.c_str(), nullptr);
      webkit_website_data_manager_set_network_proxy_settings(
          webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
          proxy);
      webkit_network_proxy_settings_free(proxy);
    }
    if (!environment_.cert_file.empty()) {
      GError* error = nullptr;
      GTlsCertificate* certificate =
          g_tls_certificate_new_from_file(environment_.cert_file.c_str(), &error);
      if (certificate == nullptr) {
        // A harness fault: say so loudly rather than fail every TLS load quietly.
        g_printerr("test build: cannot read %s: %s\n", environment_.cert_file.c_str(),
                   error->message);
        g_error_free(error);
        return;
      }
      for (const std::string& host : environment_.cert_hosts)
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
      g_object_unref(certificate);
    }
  }

 private:
  Environment environment_;
};

}  // namespace

Environment read_environment() {
  Environment environment;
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
  return environment;
}

void install(shell::AppBuilder& builder, const Environment& environment) {
  if (environment.proxy_url.empty() && environment.cert_file.empty()) return;
  shell::detail::add_extension(builder, std::make_unique<TestNetwork>(environment));
}

shell::SetupStep with_test_scripts(PanelSetup setup, const Environment& environment) {
  std::string file = environment.init_script_file;
  return [setup = std::move(setup),
          file](shell::App& app) mutable -> shell::Result<void, shell::SetupError> {
    if (!file.empty()) {
      std::ifstream in(file, std::ios::binary);
      if (!in)
        return shell::fail(shell::SetupError::failed("cannot read the test script " + file + ": " +
                                                     shell::os_error_text(errno)));
      std::ostringstream text;
      text << in.rdbuf();
      setup.add_init_script(text.str());
      file.clear();
    }
    return setup(app);
  };
}

}  // namespace vimel::test_build
