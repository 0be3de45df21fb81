// The encoding callbacks that canonicalize the fixed text of each component through the URL
// parser. https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::urlpattern::detail {

// Pattern text reaches these functions in fixed pieces, and each returns the normalised piece or
// an error; compile_protocol_component hands this one to compile_component as its encoding
// callback.
shell::Result<std::string> canonicalize_protocol(std::string_view value);
shell::Result<std::string> canonicalize_username(std::string_view value);
shell::Result<std::string> canonicalize_password(std::string_view value);
shell::Result<std::string> canonicalize_hostname(std::string_view value);
// By the standard this checks characters only, since a fixed piece may hold just part of an
// address.
shell::Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
// The protocol decides whether a port is the default one, which becomes empty: "443" with "https"
// gives "", but stays "443" without a protocol.
shell::Result<std::string> canonicalize_port(std::string_view port_value,
                                             std::optional<std::string_view> protocol_value);
shell::Result<std::string> canonicalize_pathname(std::string_view value);
shell::Result<std::string> canonicalize_opaque_pathname(std::string_view value);
shell::Result<std::string> canonicalize_search(std::string_view value);
shell::Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace shell::urlpattern::detail
