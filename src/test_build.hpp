// Test build only (vimel-volunteer-test): settings that let the end-to-end tests reach the
// harness's local servers. None of this is compiled into the shipped program; start-up takes
// it in through adapt_to_build() (startup.hpp).
//
// Environment, read once at start-up:
//   VIMEL_TEST_PANEL_URL    replaces the compiled-in panel URL (also when set to "")
//   VIMEL_TEST_PROXY        proxy for every web request, e.g. "http://127.0.0.1:41234"
//   VIMEL_TEST_CERT_FILE    PEM certificate that the web view trusts for each host of
//   VIMEL_TEST_CERT_HOSTS   (comma-separated host names)
//   VIMEL_TEST_CA_FILE      PEM certificate of the test CA that signed it, for native clients
//   VIMEL_TEST_INIT_SCRIPT  file whose text is one more initialisation script of the window
//   VIMEL_TEST_UPDATE_PUBLIC_KEY  replaces the compiled-in update signing key (also when "")
//   VIMEL_TEST_PAGE_API_GLOBAL    replaces the page API's global name (a malformed one makes
//                                 building the application fail, as a broken build would)
//   VIMEL_TEST_WIDGET_DUMP        file that SIGUSR2 writes the window's widgets to
//                                 (test_widgets.hpp)
//   VIMEL_TEST_DEVELOPER_TOOLS    "off": the window without the developer tools, as the
//                                 shipped program is (the start-up benchmark measures it so)
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vimel::test_build {

struct Environment {
  std::optional<std::string> panel_url;
  std::string proxy_url;
  std::string cert_file;
  std::vector<std::string> cert_hosts;
  std::string ca_file;
  std::string init_script_file;
  std::optional<std::string> update_public_key;
  std::optional<std::string> page_api_global;
  std::string widget_dump_file;
  bool developer_tools = true;
};

Environment read_environment();

}  // namespace vimel::test_build
