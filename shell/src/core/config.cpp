/*
 * Gathers an application's context through chained setters and checks it in one place. The setters
 * store values without judging them; identity, icon and asset table also raise a flag, because
 * build() refuses a context that was never given one of these. build() reports the first check
 * that fails as text and otherwise moves the context out. The local scheme it accepts is the one
 * local_origin() turns into the origin of the embedded pages.
 */
#include "shell/config.hpp"

namespace shell {
namespace {

// The identifier names folders in the user's data and cache directories, so it must be a
// plain reverse-domain name: labels of [A-Za-z0-9_-] separated by single dots.
bool valid_identifier(std::string_view id) {
  // The loop looks only at the character before a dot, so it would let a trailing dot through.
  if (id.empty() || id.front() == '.' || id.back() == '.') return false;
  char previous = '.';
  for (char c : id) {
    bool label_char = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == '_';
    // A dot passes only after a label character: "com..app" fails at its second dot.
    if (!label_char && !(c == '.' && previous != '.')) return false;
    previous = c;
  }
  return true;
}

// RFC 3986 scheme, lower case only: a page address is compared against it byte for byte.
bool valid_scheme(std::string_view s) {
  if (s.empty() || s[0] < 'a' || s[0] > 'z') return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
      return false;
  return true;
}

// A language tag as the pages' lang attribute carries it: letters, digits and hyphens.
bool valid_language_tag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  return true;
}

}  // namespace

AppContextBuilder& AppContextBuilder::identity(Identity identity) {
  context_.identity = std::move(identity);
  has_identity_ = true;
  return *this;
}

AppContextBuilder& AppContextBuilder::window_icon(RgbaImage icon) {
  context_.window_icon = icon;
  has_icon_ = true;
  return *this;
}

AppContextBuilder& AppContextBuilder::assets(AssetTable assets) {
  context_.assets = std::move(assets);
  has_assets_ = true;
  return *this;
}

AppContextBuilder& AppContextBuilder::local_scheme(std::string scheme) {
  context_.local_scheme = std::move(scheme);
  return *this;
}

AppContextBuilder& AppContextBuilder::own_page_texts(OwnPageTexts texts) {
  context_.own_pages = std::move(texts);
  return *this;
}

Result<AppContext> AppContextBuilder::build() {
  if (!has_identity_) return fail("no identity given");
  if (context_.identity.product_name.empty()) return fail("empty product name");
  if (!valid_identifier(context_.identity.identifier))
    return fail("identifier \"" + context_.identity.identifier + "\" is not a reverse-domain name");
  if (!has_icon_) return fail("no window icon given");
  const RgbaImage& icon = context_.window_icon;
  // The signs are checked first, as a negative size would turn into a huge unsigned one. The
  // product is taken in size_t at four bytes a pixel, so a 16 by 16 icon needs 1024 bytes.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.pixels.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return fail("window icon pixels do not match its size");
  if (!has_assets_) return fail("no asset table given");
  // Requests are looked up by URL path, which starts with a slash; a key without one could not be
  // found.
  for (const Asset& asset : context_.assets.assets())
    if (asset.path.empty() || asset.path.front() != '/')
      return fail("asset path \"" + std::string(asset.path) + "\" is not absolute");
  if (!valid_scheme(context_.local_scheme))
    return fail("local scheme \"" + context_.local_scheme + "\" is not a lower-case scheme name");
  if (context_.own_pages.languages.empty()) return fail("the own pages' texts have no language");
  for (const OwnPageLanguage& language : context_.own_pages.languages)
    if (!valid_language_tag(language.tag))
      return fail("own page texts: \"" + language.tag + "\" is not a language tag");
  // Empties the builder's context. A failed check above leaves it as it was, so the value can be
  // set again and build() repeated.
  return std::move(context_);
}

// No trailing slash, so that it compares equal to a serialized origin; page_address() adds one to
// get the root. The scheme's handler answers only for the host "localhost".
std::string local_origin(const AppContext& context) {
  return context.local_scheme + "://localhost";
}

}  // namespace shell
