// A development build of the shipped program (VIMEL_DEVELOPMENT_CERTIFICATE set): its panel is
// served on the developer's own machine, on a port of its own, by a server whose certificate no
// authority signed. The window trusts exactly that certificate, compiled in, and only for the
// panel's host, and the access policy admits the panel's origin with its port; every other host
// is checked as in the shipped program, and everything else is the shipped program's. Configuring
// refuses such a build with an update signing key, so it never installs an update.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "build_settings.hpp"
#include "config/access_policy.hpp"
#include "startup.hpp"

namespace vimel {

void adapt_to_build(StartupParts& parts, shell::AppBuilder& builder) {
  // The panel's own origin, port included, is the panel; the shipped program admits the panel
  // host on https's default port alone.
  parts.panel_port = PanelPort::kOfPanelUrl;
  const std::string host = panel_host_of(settings::panel_url).value_or("");
  g_autoptr(GError) error = nullptr;
  GTlsCertificate* read = g_tls_certificate_new_from_pem(
      settings::development_certificate.data(),
      static_cast<gssize>(settings::development_certificate.size()), &error);
  if (read == nullptr || host.empty()) {
    // Configuring checked the text and the host, so this is a certificate the TLS library
    // cannot read: stop at start-up rather than show a certificate error for every load.
    std::string reason = "the certificate cannot be read: ";
    reason += error != nullptr ? error->message : "the panel URL has no host";
    parts.prepare_setup = [reason](PanelSetup&) -> shell::Result<void, shell::SetupError> {
      return shell::fail(shell::SetupError::aborted("VIMEL_DEVELOPMENT_CERTIFICATE: " + reason));
    };
    if (read != nullptr) g_object_unref(read);
    return;
  }
  std::shared_ptr<GTlsCertificate> certificate(read, g_object_unref);
  builder.configure_web_context([certificate, host](WebKitWebContext* context) {
    webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host.c_str());
  });
}

}  // namespace vimel
