// Installer names as received from the page: cleaned to a plain file name and sorted by kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace vimel {

// Tried in this order as suffixes of the lower-cased name.
enum class InstallerKind { kExe, kMsi, kAppImage, kDeb };

struct InstallerName {
  std::string name;  // the cleaned name, its letters' case kept
  InstallerKind kind;
};

// The last "/" or "\" component of `filename`, only ASCII letters, digits, "-", "." and "_"
// kept, leading and trailing dots stripped. Fails with "bad installer name" when that is empty
// or over 128 characters, and with "unsupported installer kind" without a known suffix.
shell::Result<InstallerName> clean_installer_name(std::string_view filename);

// The kind of a file name by its lower-cased suffix; nothing for an unknown one.
std::optional<InstallerKind> installer_kind_of(std::string_view file_name);

}  // namespace vimel
