// The installer-name cleaner: whatever the page sends, an accepted name is a plain file name of
// the kept characters, 1..128 long, without outer dots, of the kind its suffix says, and
// cleaning it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/installer_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view filename(reinterpret_cast<const char*>(data), size);
  auto cleaned = vimel::clean_installer_name(filename);
  if (!cleaned) {
    if (cleaned.error() != "bad installer name" && cleaned.error() != "unsupported installer kind")
      std::abort();
    return 0;
  }
  const std::string& name = cleaned->name;
  if (name.empty() || name.size() > 128 || name.front() == '.' || name.back() == '.') std::abort();
  for (char c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    if (!kept) std::abort();
  }
  if (vimel::installer_kind_of(name) != cleaned->kind) std::abort();
  auto again = vimel::clean_installer_name(name);
  if (!again || again->name != name || again->kind != cleaned->kind) std::abort();
  return 0;
}
