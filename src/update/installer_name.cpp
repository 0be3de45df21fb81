/*
 * Reduces a name received from the page to one path component in a small ASCII alphabet and
 * assigns it a kind by suffix. clean_installer_name cuts the folders, filters characters, strips
 * outer dots and checks the length, in that order. Only then does it call installer_kind_of, so
 * the kind is judged on the name that is returned.
 */
#include "update/installer_name.hpp"

#include <array>
#include <utility>

namespace vimel {
namespace {

constexpr std::size_t kMaxNameLength = 128;

bool is_kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `name` is lowered: a `suffix` with a capital letter would never match.
bool ends_with_lowered(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (ascii_lower(tail[i]) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<InstallerKind> installer_kind_of(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, InstallerKind>, 4> kSuffixes{{
      {".exe", InstallerKind::kExe},
      {".msi", InstallerKind::kMsi},
      {".appimage", InstallerKind::kAppImage},
      {".deb", InstallerKind::kDeb},
  }};
  for (const auto& [suffix, kind] : kSuffixes) {
    if (ends_with_lowered(file_name, suffix)) return kind;
  }
  return std::nullopt;
}

shell::Result<InstallerName> clean_installer_name(std::string_view filename) {
  const std::size_t separator = filename.find_last_of("/\\");
  if (separator != std::string_view::npos) filename.remove_prefix(separator + 1);

  std::string name;
  name.reserve(filename.size());
  // Other characters are dropped, not refused: "my setup(1).exe" becomes "mysetup1.exe".
  for (char c : filename) {
    if (is_kept(c)) name.push_back(c);
  }
  // Dots are stripped after the filter, which may have uncovered them. A bare ".exe" shrinks to
  // "exe" here and then fails as an unsupported kind.
  const std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return shell::fail("bad installer name");
  const std::size_t last = name.find_last_not_of('.');
  name = name.substr(first, last - first + 1);
  if (name.size() > kMaxNameLength) return shell::fail("bad installer name");

  const std::optional<InstallerKind> kind = installer_kind_of(name);
  if (!kind) return shell::fail("unsupported installer kind");
  return InstallerName{std::move(name), *kind};
}

}  // namespace vimel
