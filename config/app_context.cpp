/*
 * Gathers the compiled-in identity, icon and assets, adds the page texts read from the catalogue
 * folder at run time, and passes them through one builder chain whose result is returned as it is.
 */
#include "app_context.hpp"

#include <string>

#include "embedded_assets.hpp"
#include "i18n/text.hpp"
#include "identity.hpp"
#include "own_page_texts.hpp"
#include "window_icon_rgba.hpp"

namespace vimel {
namespace {

// The description as the About dialog shows it, translated there; marked here so that the
// catalogue has it.
constexpr std::string_view kDescriptionText = N_("Vimel desktop standalone — volunteer");
static_assert(kDescriptionText == identity::description,
              "the catalogue's text of the description is the identity's");

}  // namespace

// A missing catalogue is no failure here: own_page_texts skips that language and still adds
// English.
shell::Result<shell::AppContext> make_app_context(const std::string& catalogue_folder) {
  auto version = shell::SemanticVersion::parse(identity::version);
  if (!version.ok()) return shell::fail("bad compiled-in version: " + version.error());

  shell::Identity id;
  id.product_name = std::string(identity::product_name);
  id.version = std::move(version).value();
  id.identifier = std::string(identity::identifier);
  id.authors = std::string(identity::authors);
  id.description = std::string(identity::description);
  id.license = std::string(identity::license);

  // The dimensions are written by hand while the byte count comes from the array, so an icon of
  // another size needs both numbers changed: 32 x 32 at four bytes a pixel is 4096 bytes.
  shell::RgbaImage icon;
  icon.width = 32;
  icon.height = 32;
  icon.pixels = std::string_view(embedded::window_icon_rgba, embedded::window_icon_rgba_size);

  // The identifier doubles as the catalogue domain, giving
  // fa/LC_MESSAGES/io.vimel.desktop.volunteer.mo for Persian; it is taken from the constant
  // because `id` has been moved from by then.
  return shell::AppContextBuilder()
      .identity(std::move(id))
      .window_icon(icon)
      .assets(shell::AssetTable(embedded::asset_list()))
      .local_scheme(std::string(identity::local_scheme))
      .own_page_texts(own_page_texts(catalogue_folder, std::string(identity::identifier)))
      .build();
}

}  // namespace vimel
