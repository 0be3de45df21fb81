#include "startup.hpp"

#include "build_settings.hpp"

namespace vimel {

StartupParts startup_parts_from_build_settings(const shell::AppContext& context) {
  StartupParts parts;
  parts.panel_url = std::string(settings::panel_url);
  parts.update.public_key = std::string(settings::update_public_key);
  parts.update.signature_url =
      signature_url_for_build(settings::update_signature_url, settings::panel_url);
  parts.update.running_version = context.identity.version.to_string();
  parts.page_api.identity = context.identity;
  parts.page_api.local_origin = shell::local_origin(context);
  return parts;
}

}  // namespace vimel
