// URL records: special schemes, serializing, origins and the URL API's getters.
#include "shell/url.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "code_points.hpp"
#include "shell/utf8.hpp"

namespace shell::url {

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "wss" || scheme == "ftp";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::string replace_invalid_utf8(std::string_view bytes) { return utf8::replace_invalid(bytes); }

std::size_t Path::size() const {
  return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '/'));
}

std::string_view Path::operator[](std::size_t index) const {
  auto it = begin();
  for (std::size_t i = 0; i < index; ++i) ++it;
  return *it;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::includes_credentials() const { return !username.empty() || !password.empty(); }

bool Url::cannot_have_username_password_port() const {
  return !host || host->kind == HostKind::kEmpty || scheme == "file";
}

// https://url.spec.whatwg.org/#url-path-serializer
std::string serialize_path(const Url& url) {
  // 1. If url has an opaque path, then return url's path.
  if (url.has_opaque_path) return url.opaque_path;
  // 2-4. For each segment of url's path, U+002F (/) followed by the segment: the path as kept.
  return url.path.serialized();
}

namespace {

// Copies text to out and returns the end of the copy.
char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

// https://url.spec.whatwg.org/#concept-url-serializer
// The parts are measured first, so that the output is allocated once at its size and then
// written part by part.
std::string serialize(const Url& url, bool exclude_fragment) {
  const std::string& path = url.has_opaque_path ? url.opaque_path : url.path.serialized();
  const bool credentials = url.host && url.includes_credentials();
  // A domain, opaque or empty host is its own serialization; an address is serialized here.
  std::string address;
  std::string_view host;
  if (url.host) {
    if (url.host->kind == HostKind::kIPv4 || url.host->kind == HostKind::kIPv6) {
      detail::append_serialized_host(address, *url.host);
      host = address;
    } else {
      host = url.host->domain_or_opaque;
    }
  }
  char port[6] = {':'};
  std::size_t port_size = 0;
  if (url.host && url.port) {
    port_size =
        static_cast<std::size_t>(std::to_chars(port + 1, port + sizeof port, *url.port).ptr - port);
  }
  // Step 3 below: a path that would read back as a host gets "/." before it. Kept as its
  // serialization, such a path (size greater than 1, path[0] empty) starts with "//".
  const bool dot =
      !url.host && !url.has_opaque_path && path.size() >= 2 && path[0] == '/' && path[1] == '/';
  const bool fragment = !exclude_fragment && url.fragment;

  std::size_t size = url.scheme.size() + 1 + path.size() + (dot ? 2 : 0);
  if (url.host) size += 2 + host.size() + port_size;
  if (credentials) {
    size += url.username.size() + 1 + (url.password.empty() ? 0 : 1 + url.password.size());
  }
  if (url.query) size += 1 + url.query->size();
  if (fragment) size += 1 + url.fragment->size();
  std::string output(size, '\0');
  char* out = output.data();

  // 1. Let output be url's scheme and U+003A (:) concatenated.
  out = put(out, url.scheme);
  *out++ = ':';
  // 2. If url's host is non-null:
  if (url.host) {
    // 1. Append "//" to output.
    out = put(out, "//");
    // 2. If url includes credentials: append username, ":" and password if the password is
    //    not empty, and "@".
    if (credentials) {
      out = put(out, url.username);
      if (!url.password.empty()) {
        *out++ = ':';
        out = put(out, url.password);
      }
      *out++ = '@';
    }
    // 3. Append url's host, serialized, to output.
    out = put(out, host);
    // 4. If url's port is non-null, append U+003A (:) followed by url's port, serialized.
    out = put(out, std::string_view(port, port_size));
  }
  // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
  //    than 1, and url's path[0] is the empty string, then append "/." to output.
  if (dot) out = put(out, "/.");
  // 4. Append the result of URL path serializing url to output.
  out = put(out, path);
  // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
  if (url.query) {
    *out++ = '?';
    out = put(out, *url.query);
  }
  // 6. If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
  //    followed by url's fragment, to output.
  if (fragment) {
    *out++ = '#';
    out = put(out, *url.fragment);
  }
  // 7. Return output.
  return output;
}

// https://url.spec.whatwg.org/#concept-url-origin
Origin origin_of(const Url& url) {
  Origin origin;
  if (url.scheme == "blob") {
    // "blob": 1. There is no blob URL entry here (no blob URL store).
    // 2. Let pathURL be the result of parsing the result of URL path serializing url.
    auto path_url = parse(serialize_path(url));
    // 3. If pathURL is failure, then return a new opaque origin.
    // 4. If pathURL's scheme is "http", "https", or "file", then return pathURL's origin.
    if (path_url &&
        (path_url->scheme == "http" || path_url->scheme == "https" || path_url->scheme == "file")) {
      return origin_of(*path_url);
    }
    // 5. Return a new opaque origin.
    return origin;
  }
  if (url.scheme == "ftp" || url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" ||
      url.scheme == "wss") {
    // Return the tuple origin (url's scheme, url's host, url's port, null).
    origin.opaque = false;
    origin.scheme = url.scheme;
    origin.host = url.host.value_or(Host{});
    origin.port = url.port;
    return origin;
  }
  // "file" ("when in doubt, return a new opaque origin") and every other scheme: a new opaque
  // origin.
  return origin;
}

bool Origin::same_origin(const Origin& other) const {
  return !opaque && !other.opaque && scheme == other.scheme && host == other.host &&
         port == other.port;
}

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string serialize_origin(const Origin& origin) {
  // 1. If origin is an opaque origin, then return "null".
  if (origin.opaque) return "null";
  // 2-5. The scheme, "://", the serialized host, and ":" with the port if it is non-null.
  std::string result = origin.scheme;
  result += "://";
  result += serialize_host(origin.host);
  if (origin.port) {
    result += ':';
    result += std::to_string(*origin.port);
  }
  return result;
}

// https://url.spec.whatwg.org/#dom-url-href
std::string Url::href() const { return serialize(*this); }

// https://url.spec.whatwg.org/#dom-url-origin
std::string Url::origin() const { return serialize_origin(origin_of(*this)); }

// https://url.spec.whatwg.org/#dom-url-protocol
std::string Url::protocol() const { return scheme + ":"; }

// https://url.spec.whatwg.org/#dom-url-username
std::string Url::username_api() const { return username; }

// https://url.spec.whatwg.org/#dom-url-password
std::string Url::password_api() const { return password; }

// https://url.spec.whatwg.org/#dom-url-host
std::string Url::host_api() const {
  // 1-2. If url's host is null, then return the empty string.
  if (!host) return std::string();
  // 3. If url's port is null, return url's host, serialized.
  std::string result = serialize_host(*host);
  // 4. Return url's host, serialized, followed by U+003A (:) and url's port, serialized.
  if (port) {
    result += ':';
    result += std::to_string(*port);
  }
  return result;
}

// https://url.spec.whatwg.org/#dom-url-hostname
std::string Url::hostname() const { return host ? serialize_host(*host) : std::string(); }

// https://url.spec.whatwg.org/#dom-url-port
std::string Url::port_api() const { return port ? std::to_string(*port) : std::string(); }

// https://url.spec.whatwg.org/#dom-url-pathname
std::string Url::pathname() const { return serialize_path(*this); }

// https://url.spec.whatwg.org/#dom-url-search
std::string Url::search() const {
  // 1. If this's URL's query is either null or the empty string, then return the empty string.
  if (!query || query->empty()) return std::string();
  // 2. Return U+003F (?), followed by this's URL's query.
  return "?" + *query;
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string Url::hash() const {
  // 1. If this's URL's fragment is either null or the empty string, return the empty string.
  if (!fragment || fragment->empty()) return std::string();
  // 2. Return U+0023 (#), followed by this's URL's fragment.
  return "#" + *fragment;
}

}  // namespace shell::url
