// The application context: what an application is (identity, icon, embedded assets, the name of
// its local scheme, the texts of the shell's own pages), fixed when the program is built and handed
// to the shell once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/own_pages.hpp"
#include "shell/result.hpp"
#include "shell/semver.hpp"

namespace shell {

struct Identity {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;  // reverse-domain, e.g. "org.example.app"; names the web data folders
  std::string authors;
  std::string description;
  std::string license;  // SPDX identifier, e.g. "MIT"; the About dialog names it
};

// An 8-bit RGBA image, rows packed without padding (width * 4 bytes per row), not premultiplied.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::string_view pixels;  // width * height * 4 bytes in the program image
};

struct AppContext {
  Identity identity;
  RgbaImage window_icon;  // default icon of every window of the application
  AssetTable assets;
  // Scheme of the embedded assets: pages are served as "<scheme>://localhost/<path>" and have
  // the origin "<scheme>://localhost".
  std::string local_scheme;
  // The texts of the shell's own pages; English unless the program gives its own.
  OwnPageTexts own_pages;
};

// Builds an AppContext; every field must be given before build().
class AppContextBuilder {
 public:
  AppContextBuilder& identity(Identity identity);
  AppContextBuilder& window_icon(RgbaImage icon);
  AppContextBuilder& assets(AssetTable assets);
  AppContextBuilder& local_scheme(std::string scheme);
  // Optional: the shell's English texts otherwise.
  AppContextBuilder& own_page_texts(OwnPageTexts texts);

  // Fails with a description of the first missing or malformed field. Moves the fields out.
  Result<AppContext> build();

 private:
  AppContext context_;
  bool has_identity_ = false;
  bool has_icon_ = false;
  bool has_assets_ = false;
};

// "<scheme>://localhost", the origin of every page served from the embedded assets.
std::string local_origin(const AppContext& context);

}  // namespace shell
