#include "startup.hpp"

#include "build_settings.hpp"
#include "catalogues.hpp"

namespace vimel {

StartupParts startup_parts_from_build_settings(const shell::AppContext& context) {
  StartupParts parts;
  parts.panel_url = std::string(settings::panel_url);
  parts.update.public_key = std::string(settings::update_public_key);
  parts.update.signature_url =
      signature_url_for_build(settings::update_signature_url, settings::panel_url);
  parts.update.running_version = context.identity.version.to_string();
  // The page global and the call scheme the panel and the bridge scripts know.
  parts.page_api.global_name = "__VIMEL__";
  parts.page_api.call_scheme = "vimel-ipc";
  parts.page_api.identity = context.identity;
  parts.page_api.local_origin = shell::local_origin(context);
  parts.page_api.web_extension_folder = web_extension_folder();
  // Checked at configure time: plain https origins separated by spaces.
  std::string_view origins = settings::extra_top_origins;
  while (!origins.empty()) {
    std::size_t end = origins.find(' ');
    std::string_view origin = origins.substr(0, end);
    if (!origin.empty()) parts.extra_top_origins.emplace_back(origin);
    origins = end == std::string_view::npos ? std::string_view() : origins.substr(end + 1);
  }
  // Checked at configure time: lower-case schemes separated by spaces.
  std::string_view schemes = settings::outside_schemes;
  while (!schemes.empty()) {
    std::size_t end = schemes.find(' ');
    std::string_view scheme = schemes.substr(0, end);
    if (!scheme.empty()) parts.outside_schemes.emplace_back(scheme);
    schemes = end == std::string_view::npos ? std::string_view() : schemes.substr(end + 1);
  }
  // The program's own events (the update progress among them) come from native code only.
  parts.page_api.reserved_event_prefix = "vimel://";
  return parts;
}

}  // namespace vimel
