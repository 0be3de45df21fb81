// Reading a page call that arrives as a POST to the shell's call scheme, before anything else
// is done with it. No toolkit types here, so the checks are tested without a display.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::detail {

// What the request's address says: the command, and what the body is: the JSON text of the
// arguments (no query), a raw byte body in base64 (the query "bytes"), or the text of the one
// string argument `key` (the query "key=<key, percent-encoded>"), so that the arguments are
// {<key>: <body>}.
struct BulkTarget {
  std::string command;
  bool bytes = false;
  std::optional<std::string> key;
};

// `uri` must be "<scheme>://localhost/<command, percent-encoded>" with no query, the query
// "bytes" or the query "key=<key>". Percent-escapes are decoded to the bytes they name; a "%"
// not followed by two hex digits stays as it is.
Result<BulkTarget> parse_bulk_target(std::string_view uri, std::string_view scheme);

// The caller's origin from the request's method and Origin header (nullopt when the request
// carries none). Only a POST with an Origin header is a page call; "null" (sandboxed and data:
// documents) is passed on as it is, to be refused by the access policy like any origin that
// no grant admits. The engine sets this header; page script cannot.
Result<std::string_view> bulk_origin(std::string_view method,
                                     std::optional<std::string_view> origin_header);

// The JSON text of {<key>: <value>} is made in place: `keyed_json_head(key)` is its start,
// the value's bytes are appended to it as they are, and `close_keyed_json(text, value_begin)`
// escapes them where JSON needs it (quote, backslash, control characters; most bodies need
// none, and are then not copied again) and closes the text. The bytes are not checked here:
// text that is not UTF-8 stays so, and the JSON reader refuses it as it refuses any such body.
std::string keyed_json_head(std::string_view key);
void close_keyed_json(std::string& text, std::size_t value_begin);

}  // namespace shell::detail
