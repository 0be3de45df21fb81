// Reading a page call that arrives as a POST to the shell's call scheme, before anything else
// is done with it. No toolkit types here, so the checks are tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::detail {

// What the request's address says: the command, and what the body is: the JSON text of the
// arguments (no query), a raw byte body in base64 (the query "bytes"), or the text of the one
// string argument `key` (the query "key=<key, percent-encoded>"), so that the arguments are
// {<key>: <body>}.
// The relay also states the payload's length, in the characters it counted (UTF-16 code
// units; the body is their UTF-8, so a body may be longer): a hint for sizing the storage the
// body is read into, never a bound (see call_body.hpp).
struct BulkTarget {
  std::string command;
  bool bytes = false;  // the body is base64 of the bytes
  bool raw = false;    // the body is the bytes themselves
  std::optional<std::string> key;
  std::optional<std::uint64_t> length;
};

// `uri` must be "<scheme>://localhost/<command, percent-encoded>" with no query, the query
// "bytes", "raw" or "key=<key>", each of them optionally after "len=<decimal digits>" (and
// "&" when something follows). Percent-escapes are decoded to the bytes they name; a "%" not
// followed by two hex digits stays as it is.
Result<BulkTarget> parse_bulk_target(std::string_view uri, std::string_view scheme);

// The caller's origin from the request's method and Origin header (nullopt when the request
// carries none). Only a POST with an Origin header is a page call; "null" (sandboxed and data:
// documents) is passed on as it is, to be refused by the access policy like any origin that
// no grant admits. The engine sets this header; page script cannot.
Result<std::string_view> bulk_origin(std::string_view method,
                                     std::optional<std::string_view> origin_header);

}  // namespace shell::detail
