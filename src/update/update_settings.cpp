#include "update/update_settings.hpp"

#include "shell/url.hpp"

namespace vimel {

std::string signature_url_for_build(std::string_view configured, std::string_view panel_url) {
  if (!configured.empty()) return std::string(configured);
  auto url = shell::url::parse(panel_url);
  if (!url.ok() || url->scheme != "https" || !url->host) return {};
  return "https://" + url->host_api() + "/app/desktop/updates/";
}

}  // namespace vimel
