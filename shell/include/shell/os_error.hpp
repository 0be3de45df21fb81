// Operating-system error texts as pages and users see them.
#pragma once

#include <string>

namespace shell {

// The system's English description of `errnum` followed by its number, for example
// "No such file or directory (errno 2)". Always the C locale's wording, whatever locale the
// toolkit has set for the process.
std::string os_error_text(int errnum);

}  // namespace shell
