// Path strings on POSIX rules, as panel developers know them from the page's own tooling: the
// separator is "/", nothing is looked up on disk, and every answer is a plain string operation.
//
// The answers are those of the well-known `path.posix` functions of server-side JavaScript, byte
// for byte, including their corner cases (`dirname("//a")` is "//", `basename("/a/b/", "xb")`
// keeps the trailing slash). A differential test holds them to that oracle.
//
// Strings are UTF-8. Only "/" and "." mean anything; every other byte is part of a name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell::posix_path {

// Whether `path` begins with "/".
bool is_absolute(std::string_view path);

// `path` with "." and empty names dropped and each ".." taking away the name before it; a
// relative path keeps the ".." that climb above its start, an absolute one drops them. A
// trailing "/" stays. "" and a path that comes to nothing are ".".
std::string normalize(std::string_view path);

// The non-empty parts joined with "/" and normalized; "." when every part is empty (or there are
// none).
std::string join(std::span<const std::string> parts);

// The parts read from the last towards the first until one is absolute, joined in their order in
// front of each other, and if none is absolute, put after `current_directory` (itself absolute
// when it comes from the system). Normalized, without a trailing "/" (except the root).
std::string resolve(std::span<const std::string> parts, std::string_view current_directory);

// `path` without its last name (trailing slashes ignored) and the one "/" in front of that name;
// "/" or "." when nothing is left in front of it.
std::string dirname(std::string_view path);

// The last name of `path` (trailing slashes ignored). When `suffix` is given and not empty, it is
// taken off the end of that name, unless it is the whole name.
std::string basename(std::string_view path, std::optional<std::string_view> suffix = {});

// The last name's part from its last ".", unless that dot begins the name or the name is "..":
// then "".
std::string extname(std::string_view path);

}  // namespace shell::posix_path
