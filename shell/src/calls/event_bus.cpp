/*
 * Checks event names byte by byte against fixed ASCII ranges, so the locale plays no part and the
 * length counts bytes.
 */
#include "calls/event_bus.hpp"

namespace shell::detail {

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace shell::detail
