// Splitting a constructor string such as "https://*.example.org/app/*" into component patterns.
// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
#pragma once

#include <string_view>

#include "shell/result.hpp"
#include "shell/url_pattern.hpp"

namespace shell::urlpattern::detail {

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
shell::Result<Init> parse_constructor_string(std::string_view input);

}  // namespace shell::urlpattern::detail
