// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser).
//
// The input is decoded once into code points, so that the state machine can move its pointer
// back and forth as the standard does. The standard's buffer is kept UTF-8 encoded: every
// operation on it (percent-encoding, the dot-segment and drive-letter checks, host parsing)
// gives the same result on the encoded bytes as on the code points.
#include <string>
#include <vector>

#include "code_points.hpp"
#include "percent_encoding.hpp"
#include "shell/url.hpp"
#include "shell/utf8.hpp"

namespace shell::url {
namespace {

using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::kEof;

Failure<ParseError> failure(const char* reason) { return fail(ParseError{reason}); }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool ascii_case_insensitive_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::ascii_lowercase(static_cast<unsigned char>(a[i])) !=
        detail::ascii_lowercase(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || ascii_case_insensitive_equal(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_case_insensitive_equal(s, ".%2e") ||
         ascii_case_insensitive_equal(s, "%2e.") || ascii_case_insensitive_equal(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(Url& url) {
  // 1. Assert: url does not have an opaque path. 2. Let path be url's path.
  std::vector<std::string>& path = url.path;
  // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
  //    letter, then return.
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  // 4. Remove path's last item, if any.
  if (!path.empty()) path.pop_back();
}

Host empty_host() { return Host{}; }

// The code point at a position of the prepared input, which is either the input's bytes
// themselves (when they are all ASCII) or the input decoded into code points.
constexpr char32_t code_point_of(char unit) { return static_cast<unsigned char>(unit); }
constexpr char32_t code_point_of(char32_t unit) { return unit; }

// Appends a code point of the input to buffer, UTF-8 encoded (most are ASCII).
inline void append_code_point(std::string& buffer, char32_t c) { utf8::append(buffer, c); }

// Step 9 of the basic URL parser: the state machine, over the input after steps 1-3.
template <class CodePoints>
Result<void, ParseError> run_state_machine(const CodePoints& input, const Url* base, Url& url,
                                           std::optional<State> state_override) {
  const auto length = static_cast<std::ptrdiff_t>(input.size());
  // 4. Let state be state override if given, or scheme start state otherwise.
  State state = state_override.value_or(State::kSchemeStart);
  // 5. The encoding is always UTF-8 here.
  // 6. Let buffer be the empty string. (It never holds more than the input, percent-encoded.)
  std::string buffer;
  buffer.reserve(input.size() + 8);
  // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // 8. Let pointer be a pointer for input.
  std::ptrdiff_t pointer = 0;
  // Whether url is special, kept up to date wherever its scheme changes.
  bool special = url.is_special();

  const auto at = [&](std::ptrdiff_t i) -> char32_t {
    return i >= 0 && i < length ? code_point_of(input[static_cast<std::size_t>(i)]) : kEof;
  };
  // Whether remaining (the code points after c) starts with ch.
  const auto remaining_starts_with = [&](char32_t ch) { return at(pointer + 1) == ch; };
  // https://url.spec.whatwg.org/#start-with-a-windows-drive-letter, for the code point
  // substring from pointer to the end of input.
  const auto starts_with_windows_drive_letter = [&](std::ptrdiff_t from) {
    if (length - from < 2) return false;
    if (!is_ascii_alpha(at(from)) || (at(from + 1) != ':' && at(from + 1) != '|')) return false;
    if (length - from == 2) return true;
    const char32_t third = at(from + 2);
    return third == '/' || third == '\\' || third == '?' || third == '#';
  };

  // 9. Keep running the state machine. If after a run pointer points to the EOF code point, go
  //    to the next step. Otherwise, increase pointer by 1 and continue with the state machine.
  for (;; ++pointer) {
    const char32_t c = at(pointer);
    switch (state) {
      // https://url.spec.whatwg.org/#scheme-start-state
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          // 1. Append c, lowercased, to buffer, and set state to scheme state.
          buffer += static_cast<char>(detail::ascii_lowercase(c));
          state = State::kScheme;
        } else if (!state_override) {
          // 2. Otherwise, without state override: no scheme state, decrease pointer by 1.
          state = State::kNoScheme;
          --pointer;
        } else {
          // 3. Otherwise, return failure.
          return failure("scheme-invalid-code-point");
        }
        break;

      // https://url.spec.whatwg.org/#scheme-state
      case State::kScheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          // 1. Append c, lowercased, to buffer.
          buffer += static_cast<char>(detail::ascii_lowercase(c));
        } else if (c == ':') {
          // 2. Otherwise, if c is U+003A (:), then:
          // 1. With a state override, a change between special and non-special schemes, to
          //    "file" with credentials or a port, or from "file" with an empty host, is ignored.
          if (state_override) {
            const bool url_special = is_special_scheme(url.scheme);
            const bool buffer_special = is_special_scheme(buffer);
            if (url_special && !buffer_special) return {};
            if (!url_special && buffer_special) return {};
            if ((url.includes_credentials() || url.port) && buffer == "file") return {};
            if (url.scheme == "file" && url.host && url.host->kind == HostKind::kEmpty) return {};
          }
          // 2. Set url's scheme to buffer.
          url.scheme = buffer;
          special = is_special_scheme(url.scheme);
          // 3. If state override is given: drop a port that is the new scheme's default port,
          //    and return.
          if (state_override) {
            if (url.port == default_port(url.scheme)) url.port.reset();
            return {};
          }
          // 4. Set buffer to the empty string.
          buffer.clear();
          if (url.scheme == "file") {
            // 5. If url's scheme is "file": file state.
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme == url.scheme) {
            // 6. Special, with a base of the same scheme: special relative or authority state.
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            // 7. Otherwise, if url is special, set state to special authority slashes state.
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            // 8. Otherwise, if remaining starts with "/": path or authority state, pointer + 1.
            state = State::kPathOrAuthority;
            ++pointer;
          } else {
            // 9. Otherwise, set url's path to the empty string and state to opaque path state.
            url.has_opaque_path = true;
            url.path.clear();
            url.opaque_path.clear();
            state = State::kOpaquePath;
          }
        } else if (!state_override) {
          // 3. Otherwise, without state override: set buffer to the empty string, state to no
          //    scheme state, and start over (from the first code point in input).
          buffer.clear();
          state = State::kNoScheme;
          pointer = -1;
        } else {
          // 4. Otherwise, return failure.
          return failure("scheme-invalid-code-point");
        }
        break;

      // https://url.spec.whatwg.org/#no-scheme-state
      case State::kNoScheme:
        if (base == nullptr || (base->has_opaque_path && c != '#')) {
          // 1. No base, or a base with an opaque path and c is not "#":
          //    missing-scheme-non-relative-URL validation error, return failure.
          return failure("missing-scheme-non-relative-URL");
        } else if (base->has_opaque_path && c == '#') {
          // 2. A base with an opaque path and c is "#": copy scheme, path and query from base,
          //    set the fragment to the empty string and state to fragment state.
          url.scheme = base->scheme;
          special = base->is_special();
          url.has_opaque_path = true;
          url.opaque_path = base->opaque_path;
          url.path.clear();
          url.query = base->query;
          url.fragment = std::string();
          state = State::kFragment;
        } else if (base->scheme != "file") {
          // 3. Otherwise, if base's scheme is not "file": relative state, decrease pointer.
          state = State::kRelative;
          --pointer;
        } else {
          // 4. Otherwise, set state to file state and decrease pointer by 1.
          state = State::kFile;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          // 1. "//": special authority ignore slashes state, increase pointer by 1.
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          // 2. Otherwise: relative state, decrease pointer by 1.
          state = State::kRelative;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case State::kPathOrAuthority:
        if (c == '/') {
          // 1. If c is U+002F (/), then set state to authority state.
          state = State::kAuthority;
        } else {
          // 2. Otherwise, set state to path state, and decrease pointer by 1.
          state = State::kPath;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#relative-state
      case State::kRelative:
        // 1. Assert: base's scheme is not "file". 2. Set url's scheme to base's scheme.
        url.scheme = base->scheme;
        special = base->is_special();
        if (c == '/') {
          // 3. If c is U+002F (/), then set state to relative slash state.
          state = State::kRelativeSlash;
        } else if (special && c == '\\') {
          // 4. Special and c is "\": invalid-reverse-solidus, relative slash state.
          state = State::kRelativeSlash;
        } else {
          // 5. Otherwise: take username, password, host, port, a clone of the path, and query
          //    from base.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            // 2. "?": the query becomes the empty string; query state.
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            // 3. "#": the fragment becomes the empty string; fragment state.
            url.fragment = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            // 4. Otherwise, unless EOF: query null, shorten the path, path state, pointer - 1.
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --pointer;
          }
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          // 1. Special and "/" or "\": special authority ignore slashes state.
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          // 2. Otherwise, if c is U+002F (/), then set state to authority state.
          state = State::kAuthority;
        } else {
          // 3. Otherwise: username, password, host and port from base; path state, pointer - 1.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          // 1. "//": special authority ignore slashes state, increase pointer by 1.
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          // 2. Otherwise: special-scheme-missing-following-solidus validation error, special
          //    authority ignore slashes state, decrease pointer by 1.
          state = State::kSpecialAuthorityIgnoreSlashes;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          // 1. Neither "/" nor "\": authority state, decrease pointer by 1.
          state = State::kAuthority;
          --pointer;
        }
        // 2. Otherwise, special-scheme-missing-following-solidus validation error.
        break;

      // https://url.spec.whatwg.org/#authority-state
      case State::kAuthority:
        if (c == '@') {
          // 1. If c is U+0040 (@): (invalid-credentials validation error)
          // 2. If atSignSeen is true, then prepend "%40" to buffer.
          if (at_sign_seen) buffer.insert(0, "%40");
          // 3. Set atSignSeen to true.
          at_sign_seen = true;
          // 4. For each codePoint in buffer: the first ":" separates username from password;
          //    everything else is UTF-8 percent-encoded using the userinfo percent-encode set.
          for (char ch : buffer) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            std::string& target = password_token_seen ? url.password : url.username;
            if (byte >= 0x80 || detail::in_ascii_set(byte, EncodeSet::kUserinfo)) {
              detail::append_percent_encoded_byte(target, byte);
            } else {
              target += ch;
            }
          }
          // 5. Set buffer to the empty string.
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // 2. At the end of the authority:
          // 1. If atSignSeen is true and buffer is the empty string, host-missing validation
          //    error, return failure.
          if (at_sign_seen && buffer.empty()) return failure("host-missing");
          // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty
          //    string, and set state to host state.
          pointer -= static_cast<std::ptrdiff_t>(detail::count_code_points(buffer)) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          // 3. Otherwise, append c to buffer.
          append_code_point(buffer, c);
        }
        break;

      // https://url.spec.whatwg.org/#host-state
      case State::kHost:
      case State::kHostname:
        if (state_override && url.scheme == "file") {
          // 1. With a state override and scheme "file": decrease pointer, file host state.
          --pointer;
          state = State::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          // 2. Otherwise, if c is U+003A (:) and insideBrackets is false:
          // 1. If buffer is the empty string, host-missing validation error, return failure.
          if (buffer.empty()) return failure("host-missing");
          // 2. If state override is given and state override is hostname state, return failure.
          if (state_override == State::kHostname) return failure("hostname-with-port");
          // 3. Let host be the result of host parsing buffer with url is not special.
          auto host = parse_host(buffer, !special);
          // 4. If host is failure, then return failure.
          if (!host) return fail(std::move(host).error());
          // 5. Set url's host to host, buffer to the empty string, and state to port state.
          url.host = std::move(host).value();
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // 3. At the end of the host: decrease pointer by 1, and:
          --pointer;
          if (special && buffer.empty()) {
            // 1. Special and buffer empty: host-missing validation error, return failure.
            return failure("host-missing");
          } else if (state_override && buffer.empty() && (url.includes_credentials() || url.port)) {
            // 2. A state override, an empty buffer, and credentials or a port: return failure.
            return failure("host-missing");
          }
          // 3. Let host be the result of host parsing buffer with url is not special.
          auto host = parse_host(buffer, !special);
          // 4. If host is failure, then return failure.
          if (!host) return fail(std::move(host).error());
          // 5. Set url's host to host, buffer to the empty string, and state to path start.
          url.host = std::move(host).value();
          buffer.clear();
          state = State::kPathStart;
          // 6. If state override is given, then return.
          if (state_override) return {};
        } else {
          // 4. Otherwise: track brackets (so that ":" inside an IPv6 address is not a port)
          //    and append c to buffer.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          append_code_point(buffer, c);
        }
        break;

      // https://url.spec.whatwg.org/#port-state
      case State::kPort:
        if (is_ascii_digit(c)) {
          // 1. If c is an ASCII digit, append c to buffer.
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   state_override) {
          // 2. At the end of the port (or of the input given with a state override):
          if (!buffer.empty()) {
            // 1. Let port be the integer that buffer represents in radix 10.
            uint32_t port = 0;
            for (char digit : buffer) {
              port = port * 10 + static_cast<uint32_t>(digit - '0');
              // 2. If port is not a 16-bit unsigned integer, port-out-of-range validation
              //    error, return failure.
              if (port > 0xFFFF) return failure("port-out-of-range");
            }
            // 3. Set url's port to null if port is the scheme's default port, else to port.
            const auto value = static_cast<uint16_t>(port);
            if (default_port(url.scheme) == value) {
              url.port.reset();
            } else {
              url.port = value;
            }
            // 4. Set buffer to the empty string.
            buffer.clear();
            // 5. If state override is given, then return.
            if (state_override) return {};
          }
          // 2. If state override is given, then return failure.
          if (state_override) return failure("port-invalid");
          // 3. Set state to path start state and decrease pointer by 1.
          state = State::kPathStart;
          --pointer;
        } else {
          // 3. Otherwise, port-invalid validation error, return failure.
          return failure("port-invalid");
        }
        break;

      // https://url.spec.whatwg.org/#file-state
      case State::kFile:
        // 1. Set url's scheme to "file". 2. Set url's host to the empty string.
        url.scheme = "file";
        special = true;
        url.host = empty_host();
        if (c == '/' || c == '\\') {
          // 3. "/" or "\" (the latter an invalid-reverse-solidus): file slash state.
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          // 4. Otherwise, with a "file" base: take host, a clone of the path, and query.
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            // 2. "?": the query becomes the empty string; query state.
            url.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            // 3. "#": the fragment becomes the empty string; fragment state.
            url.fragment = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            // 4. Otherwise, unless EOF:
            // 1. Set url's query to null.
            url.query.reset();
            if (!starts_with_windows_drive_letter(pointer)) {
              // 2. If the rest of input does not start with a Windows drive letter, shorten.
              shorten_path(url);
            } else {
              // 3. Otherwise: file-invalid-Windows-drive-letter validation error, path « ».
              url.path.clear();
            }
            // 4. Set state to path state and decrease pointer by 1.
            state = State::kPath;
            --pointer;
          }
        } else {
          // 5. Otherwise, set state to path state, and decrease pointer by 1.
          state = State::kPath;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#file-slash-state
      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          // 1. "/" or "\" (the latter an invalid-reverse-solidus): file host state.
          state = State::kFileHost;
        } else {
          // 2. Otherwise:
          if (base != nullptr && base->scheme == "file") {
            // 1. With a "file" base: take its host, and its drive letter when the rest of
            //    input does not start with one.
            url.host = base->host;
            if (!starts_with_windows_drive_letter(pointer) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          // 2. Set state to path state, and decrease pointer by 1.
          state = State::kPath;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#file-host-state
      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          // 1. At the end of the host: decrease pointer by 1 and then:
          --pointer;
          if (!state_override && is_windows_drive_letter(buffer)) {
            // 1. A Windows drive letter is no host (file-invalid-Windows-drive-letter-host):
            //    path state, keeping buffer for it.
            state = State::kPath;
          } else if (buffer.empty()) {
            // 2. Otherwise, if buffer is the empty string: host is the empty host; return with
            //    a state override, else path start state.
            url.host = empty_host();
            if (state_override) return {};
            state = State::kPathStart;
          } else {
            // 3. Otherwise:
            // 1. Let host be the result of host parsing buffer with url is not special.
            auto host = parse_host(buffer, !special);
            // 2. If host is failure, then return failure.
            if (!host) return fail(std::move(host).error());
            // 3. If host is "localhost", then set host to the empty string.
            if (host->kind == HostKind::kDomain && host->domain_or_opaque == "localhost") {
              url.host = empty_host();
            } else {
              // 4. Set url's host to host.
              url.host = std::move(host).value();
            }
            // 5. If state override is given, then return.
            if (state_override) return {};
            // 6. Set buffer to the empty string and state to path start state.
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          // 2. Otherwise, append c to buffer.
          append_code_point(buffer, c);
        }
        break;

      // https://url.spec.whatwg.org/#path-start-state
      case State::kPathStart:
        if (special) {
          // 1. Special: path state; a "/" or "\" is consumed, anything else is reread.
          state = State::kPath;
          if (c != '/' && c != '\\') --pointer;
        } else if (!state_override && c == '?') {
          // 2. "?" without state override: the query becomes the empty string; query state.
          url.query = std::string();
          state = State::kQuery;
        } else if (!state_override && c == '#') {
          // 3. "#" without state override: the fragment becomes the empty string.
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          // 4. Otherwise, unless EOF: path state; anything but "/" is reread.
          state = State::kPath;
          if (c != '/') --pointer;
        } else if (state_override && !url.host) {
          // 5. Otherwise, with a state override and a null host, append the empty string to
          //    url's path.
          url.path.emplace_back();
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::kPath: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!state_override && (c == '?' || c == '#'))) {
          // 1. At the end of a segment ("\" in a special URL is an invalid-reverse-solidus):
          if (is_double_dot_segment(buffer)) {
            // 2. A double-dot segment: shorten url's path, and unless c ends the segment with a
            //    slash, append the empty string (so "/usr/.." gives "/").
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot_segment(buffer) && !slash) {
            // 3. A single-dot segment not followed by a slash: append the empty string.
            url.path.emplace_back();
          } else if (!is_single_dot_segment(buffer)) {
            // 4. Otherwise, unless a single-dot segment:
            // 1. A first "file" segment that is a Windows drive letter gets ":" as its
            //    second code point.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            // 2. Append buffer to url's path.
            if (url.path.capacity() == 0) url.path.reserve(4);
            url.path.push_back(buffer);
          }
          // 5. Set buffer to the empty string.
          buffer.clear();
          if (c == '?') {
            // 6. If c is U+003F (?), the query becomes the empty string; query state.
            url.query = std::string();
            state = State::kQuery;
          }
          if (c == '#') {
            // 7. If c is U+0023 (#), the fragment becomes the empty string; fragment state.
            url.fragment = std::string();
            state = State::kFragment;
          }
        } else {
          // 2. Otherwise (after the invalid-URL-unit checks, which only report): UTF-8
          //    percent-encode c using the path percent-encode set and append it to buffer.
          detail::append_utf8_percent_encoded(buffer, c, EncodeSet::kPath);
        }
        break;
      }

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
      case State::kOpaquePath:
        if (c == '?') {
          // 1. "?": the query becomes the empty string; query state.
          url.query = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          // 2. "#": the fragment becomes the empty string; fragment state.
          url.fragment = std::string();
          state = State::kFragment;
        } else if (c == ' ') {
          // 3. A space right before "?" or "#" is encoded, so that the path does not end in
          //    a space; any other space is kept.
          const char32_t next = at(pointer + 1);
          if (next == '?' || next == '#') {
            url.opaque_path += "%20";
          } else {
            url.opaque_path += ' ';
          }
        } else if (c != kEof) {
          // 4. Otherwise, unless EOF: UTF-8 percent-encode c using the C0 control
          //    percent-encode set and append the result to url's path.
          detail::append_utf8_percent_encoded(url.opaque_path, c, EncodeSet::kC0Control);
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      case State::kQuery:
        // 1. The encoding is UTF-8 throughout.
        // NOTE: UTF-8 percent-encoding works code point by code point, so c is encoded into
        // url's query at once instead of being collected in buffer first (step 2.2).
        if (!url.query) url.query.emplace();
        if ((!state_override && c == '#') || c == kEof) {
          // 2. At "#" (without state override) or EOF: the query is complete.
          if (c == '#') {
            // 4. If c is U+0023 (#), the fragment becomes the empty string; fragment state.
            url.fragment = std::string();
            state = State::kFragment;
          }
        } else {
          // 3. Otherwise, unless EOF: add c, using the special-query percent-encode set if url
          //    is special and the query percent-encode set otherwise.
          detail::append_utf8_percent_encoded(
              *url.query, c, special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::kFragment:
        // 1. Unless c is EOF: UTF-8 percent-encode c using the fragment percent-encode set and
        //    append the result to url's fragment.
        if (c != kEof) {
          if (!url.fragment) url.fragment.emplace();
          detail::append_utf8_percent_encoded(*url.fragment, c, EncodeSet::kFragment);
        }
        break;
    }
    if (pointer >= length) break;
  }
  // 10. Return url.
  return {};
}

// https://url.spec.whatwg.org/#concept-basic-url-parser
// url_is_new: url is known to be a new record already (so it need not be reset).
Result<void, ParseError> basic_parse_into(std::string_view input, const Url* base, Url& url,
                                          std::optional<State> state_override, bool url_is_new) {
  // 1. If url is not given: set url to a new URL, and remove any leading and trailing C0
  //    control or space from input.
  // NOTE: url is always given here; without a state override it is treated as not given.
  const bool url_given = state_override.has_value();
  std::optional<Url> base_copy;
  if (!url_given) {
    if (base == &url) {
      base_copy = url;
      base = &*base_copy;
    }
    if (!url_is_new) url = Url{};
    // C0 controls and space are single bytes in UTF-8, and no byte of a longer sequence is one,
    // so trimming the bytes trims the code points.
    while (!input.empty() &&
           detail::is_c0_control_or_space(static_cast<unsigned char>(input.front()))) {
      input.remove_prefix(1);
    }
    while (!input.empty() &&
           detail::is_c0_control_or_space(static_cast<unsigned char>(input.back()))) {
      input.remove_suffix(1);
    }
  }
  // NOTE: the relative states read base; entered directly through a state override without
  // one, they fail as a relative input without a base would.
  if (base == nullptr &&
      (state_override == State::kRelative || state_override == State::kRelativeSlash ||
       state_override == State::kSpecialRelativeOrAuthority)) {
    return failure("missing-scheme-non-relative-URL");
  }
  // 2-3. Remove all ASCII tab or newline from input. Input that is ASCII without them is used
  // as it is; any other is decoded into code points once.
  bool ascii_as_is = true;
  for (char unit : input) {
    const auto byte = static_cast<unsigned char>(unit);
    if (byte >= 0x80 || detail::is_ascii_tab_or_newline(byte)) {
      ascii_as_is = false;
      break;
    }
  }
  if (ascii_as_is) return run_state_machine(input, base, url, state_override);
  std::vector<char32_t> code_points;
  code_points.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    const char32_t c = utf8::next_code_point(input, i);
    if (!detail::is_ascii_tab_or_newline(c)) code_points.push_back(c);
  }
  return run_state_machine(code_points, base, url, state_override);
}

}  // namespace

Result<void, ParseError> basic_parse(std::string_view input, const Url* base, Url& url,
                                     std::optional<State> state_override) {
  return basic_parse_into(input, base, url, state_override, false);
}

// https://url.spec.whatwg.org/#concept-url-parser
// NOTE: blob URL entries are not resolved: there is no blob URL store here.
Result<Url, ParseError> parse(std::string_view input, const Url* base) {
  // The record is parsed where it is returned, so that it is never moved.
  Result<Url, ParseError> result{Url{}};
  auto status = basic_parse_into(input, base, *result, std::nullopt, true);
  if (!status) result = fail(std::move(status).error());
  return result;
}

}  // namespace shell::url
