#include "shell/os_error.hpp"

#include <locale.h>
#include <string.h>

namespace shell {

std::string os_error_text(int errnum) {
  // strerror() follows LC_MESSAGES, which GTK sets from the user's environment; page-visible
  // texts must not change with the desktop language, so read the C locale's table.
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string text;
  if (c_locale != nullptr) {
    text = strerror_l(errnum, c_locale);
    freelocale(c_locale);
  } else {
    text = "Unknown error";
  }
  return text + " (errno " + std::to_string(errnum) + ")";
}

}  // namespace shell
