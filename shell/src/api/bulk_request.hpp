// Reading a page call that arrives as a POST to the shell's call scheme, before anything else
// is done with it. No toolkit types here, so the checks are tested without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::detail {

// What the request's address says: the command, and whether the body is a raw byte body in
// base64 (the query "bytes") rather than the JSON text of the arguments.
struct BulkTarget {
  std::string command;
  bool bytes = false;
};

// `uri` must be "<scheme>://localhost/<command, percent-encoded>" with no query or the query
// "bytes". Percent-escapes are decoded to the bytes they name; a "%" not followed by two hex
// digits stays as it is.
Result<BulkTarget> parse_bulk_target(std::string_view uri, std::string_view scheme);

// The caller's origin from the request's method and Origin header (nullopt when the request
// carries none). Only a POST with an Origin header is a page call; "null" (sandboxed and data:
// documents) is passed on as it is, to be refused by the access policy like any origin that
// no grant admits. The engine sets this header; page script cannot.
Result<std::string_view> bulk_origin(std::string_view method,
                                     std::optional<std::string_view> origin_header);

}  // namespace shell::detail
