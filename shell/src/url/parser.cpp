// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser).
//
// The state machine reads the input's UTF-8 bytes, well-formed and without tabs or newlines
// (the input itself when it is so, a repaired copy otherwise), in place of its code points.
// Every code point the standard's states compare c with is ASCII, and no byte of a longer UTF-8
// sequence is ASCII, so each comparison gives the same answer on the bytes; a non-ASCII code
// point always takes an "otherwise" branch, which appends it or its percent-encoding, and doing
// that byte by byte gives the same result. A pointer moved back by a buffer's length moves by
// the bytes the buffer took from the input.
//
// Where a state would append code point after code point to buffer or to the record, it takes
// the whole run up to the next code point that it treats otherwise at once, and the host and
// file host states read their text in place instead of collecting it in buffer first. The path
// is written straight into url's path (kept as its serialization, see Path), the segment being
// built standing for the standard's buffer; the segments of a path that need no rewriting are
// taken all at once.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "code_points.hpp"
#include "percent_encoding.hpp"
#include "shell/url.hpp"
#include "shell/utf8.hpp"

namespace shell::url {

namespace detail {

// The parser's access to the serialization a Path keeps.
struct PathAccess {
  static std::string& text(Path& path) { return path.text_; }
};

}  // namespace detail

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

// Whether a segment may be a single-dot or double-dot one: the checks above only for a segment
// of one to six bytes that starts with "." or "%".
bool may_be_dot_segment(std::string_view s) {
  return !s.empty() && s.size() <= 6 && (s[0] == '.' || s[0] == '%');
}

// Whether a scheme is "file" (a comparison the compiler does in one step).
bool is_file(std::string_view scheme) { return scheme == "file"; }

// https://url.spec.whatwg.org/#shorten-a-urls-path, on url's path as kept (path).
void shorten_path(const Url& url, std::string& path) {
  // 1. Assert: url does not have an opaque path.
  // 2-3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
  //      letter ("/C:" as kept), then return.
  if (is_file(url.scheme) && path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
    return;
  }
  // 4. Remove path's last item, if any.
  if (!path.empty()) path.resize(path.rfind('/'));
}

Host empty_host() { return Host{}; }

// The code points the scheme state appends to buffer: ASCII alphanumerics, "+", "-" and ".".
constexpr bool is_scheme_code_point(char32_t c) {
  return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
}

// Bytes that end a run of the authority, host and file host states: a table per kind of URL
// (special or not) and per state, over every byte (the bytes of non-ASCII code points never end
// one).
using ByteTable = std::array<bool, 256>;

constexpr ByteTable table_of(std::string_view bytes) {
  ByteTable table{};
  for (char ch : bytes) table[static_cast<unsigned char>(ch)] = true;
  return table;
}

// Authority: "@", the end of the authority ("/", "?", "#", and "\" if special), and ":" and
// "[", which tell where a host in it ends.
constexpr ByteTable kAuthorityEnd = table_of("@/?#:[");
constexpr ByteTable kSpecialAuthorityEnd = table_of("@/?#\\:[");
// Host: ":" (outside brackets), the brackets themselves, and the end of the host.
constexpr ByteTable kHostEnd = table_of(":[]/?#");
constexpr ByteTable kSpecialHostEnd = table_of(":[]/?#\\");
// File host: the end of the host.
constexpr ByteTable kFileHostEnd = table_of("/\\?#");

// Path, over more than one segment: "/", the bytes in the path percent-encode set (which takes
// in "?" and "#") and, if special, "\".
constexpr ByteTable kPathSegmentsEnd = detail::with(detail::kPathSet, "/");
constexpr ByteTable kSpecialPathSegmentsEnd = detail::with(detail::kPathSet, "/\\");

// Whether a segment that starts with this code point may be a single-dot or double-dot one.
constexpr bool starts_dot_segment(char32_t c) { return c == '.' || c == '%'; }

// The index of the first byte of input from `from` on that is in the table, or input's size.
inline std::ptrdiff_t find_in(std::string_view input, std::ptrdiff_t from, const ByteTable& table) {
  const char* p = input.data() + from;
  const char* const end = input.data() + input.size();
  const auto pass = [&](char unit) { return !table[static_cast<unsigned char>(unit)]; };
  while (end - p >= 4 && pass(p[0]) && pass(p[1]) && pass(p[2]) && pass(p[3])) p += 4;
  while (p != end && pass(*p)) ++p;
  return p - input.data();
}

// The path, opaque path, query and fragment states percent-encode a run of code points up to
// the next one they treat otherwise: a table per state tells, for every byte, whether it is
// appended as it is, percent-encoded, or ends the run.
enum class Byte : unsigned char { kKeep, kEncode, kStop };
using RunTable = std::array<Byte, 256>;

constexpr RunTable run_table(const detail::ByteSet& encode, std::string_view stop) {
  RunTable table{};
  for (int b = 0; b < 256; ++b) table[b] = encode[b] ? Byte::kEncode : Byte::kKeep;
  for (char ch : stop) table[static_cast<unsigned char>(ch)] = Byte::kStop;
  return table;
}

// Path: the end of a segment ("/", "\" if special, "?" and "#" without a state override).
constexpr RunTable kPathRun = run_table(detail::kPathSet, "/?#");
constexpr RunTable kSpecialPathRun = run_table(detail::kPathSet, "/\\?#");
constexpr RunTable kOverridePathRun = run_table(detail::kPathSet, "/");
constexpr RunTable kSpecialOverridePathRun = run_table(detail::kPathSet, "/\\");
// Opaque path: "?", "#", and the space (which may have to be encoded).
constexpr RunTable kOpaquePathRun = run_table(detail::kC0ControlSet, "?# ");
// Query: "#" without a state override.
constexpr RunTable kQueryRun = run_table(detail::kQuerySet, "#");
constexpr RunTable kSpecialQueryRun = run_table(detail::kSpecialQuerySet, "#");
constexpr RunTable kOverrideQueryRun = run_table(detail::kQuerySet, "");
constexpr RunTable kSpecialOverrideQueryRun = run_table(detail::kSpecialQuerySet, "");
// Fragment: the rest of the input.
constexpr RunTable kFragmentRun = run_table(detail::kFragmentSet, "");

// Appends the bytes of input from `from` on to out, percent-encoding those the table says,
// up to the first byte that ends the run; returns that byte's index, or input's size.
inline std::ptrdiff_t append_run(std::string& out, std::string_view input, std::ptrdiff_t from,
                                 const RunTable& table) {
  const char* p = input.data() + from;
  const char* const end = input.data() + input.size();
  const auto keep = [&](char unit) {
    return table[static_cast<unsigned char>(unit)] == Byte::kKeep;
  };
  while (true) {
    const char* kept = p;
    while (end - p >= 4 && keep(p[0]) && keep(p[1]) && keep(p[2]) && keep(p[3])) p += 4;
    while (p != end && keep(*p)) ++p;
    out.append(kept, static_cast<std::size_t>(p - kept));
    if (p == end || table[static_cast<unsigned char>(*p)] == Byte::kStop) break;
    detail::append_percent_encoded_byte(out, static_cast<unsigned char>(*p));
    ++p;
  }
  return p - input.data();
}

// Whether the bytes are all ASCII and none is a tab or newline. Eight bytes are looked at at
// once: those without a byte from 0x80 up or below 0x0E (which takes in the tab, LF and CR) are
// passed at once, any other is looked at byte by byte.
bool is_ascii_without_tab_or_newline(std::string_view input) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  const char* p = input.data();
  const char* const end = p + input.size();
  const auto byte_ok = [](char unit) {
    const auto byte = static_cast<unsigned char>(unit);
    return byte < 0x80 && !detail::is_ascii_tab_or_newline(byte);
  };
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // A byte from 0x80 up sets its high bit in word; one below 0x0E sets it in word - 0x0E…0E
    // while its own high bit is clear (the usual test for a byte below a bound up to 0x80).
    if (((word | ((word - kOnes * 0x0E) & ~word)) & kHighBits) != 0) {
      for (int k = 0; k < 8; ++k) {
        if (!byte_ok(p[k])) return false;
      }
    }
  }
  for (; p != end; ++p) {
    if (!byte_ok(*p)) return false;
  }
  return true;
}

// Step 9 of the basic URL parser: the state machine, over the input after steps 1-3 (UTF-8
// bytes, see the top of this file).
Result<void, ParseError> run_state_machine(std::string_view input, const Url* base, Url& url,
                                           std::optional<State> state_override) {
  const auto length = static_cast<std::ptrdiff_t>(input.size());
  // 4. Let state be state override if given, or scheme start state otherwise.
  State state = state_override.value_or(State::kSchemeStart);
  // 5. The encoding is always UTF-8 here.
  // 6. Let buffer be the empty string. (It holds a scheme, userinfo, a port, or a file URL's
  //    drive letter: hosts and path segments are read or written in place.)
  std::string buffer;
  // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // 8. Let pointer be a pointer for input.
  std::ptrdiff_t pointer = 0;
  // Whether url is special, kept up to date wherever its scheme changes.
  bool special = url.is_special();
  // url's path as kept, and where the segment being built starts in it (its "/"), or -1 when
  // none is: the standard's buffer in the path state is path from segment + 1 on.
  std::string& path = detail::PathAccess::text(url.path);
  std::ptrdiff_t segment = -1;
  // Where the host ends, when the authority state found it (or -1).
  std::ptrdiff_t host_end = -1;

  const auto at = [&](std::ptrdiff_t i) -> char32_t {
    return i >= 0 && i < length ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)])
                                : kEof;
  };
  // The bytes of input from `from` up to `to`.
  const auto slice = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
    return input.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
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
        if (is_scheme_code_point(c)) {
          // 1. Append c, lowercased, to buffer (with the rest of the scheme's code points).
          std::ptrdiff_t end = pointer + 1;
          while (is_scheme_code_point(at(end))) ++end;
          const std::size_t start = buffer.size();
          buffer.append(slice(pointer, end));
          for (std::size_t i = start; i < buffer.size(); ++i) {
            buffer[i] =
                static_cast<char>(detail::ascii_lowercase(static_cast<unsigned char>(buffer[i])));
          }
          pointer = end - 1;
        } else if (c == ':') {
          // 2. Otherwise, if c is U+003A (:), then:
          // 1. With a state override, a change between special and non-special schemes, to
          //    "file" with credentials or a port, or from "file" with an empty host, is ignored.
          if (state_override) {
            const bool url_special = is_special_scheme(url.scheme);
            const bool buffer_special = is_special_scheme(buffer);
            if (url_special && !buffer_special) return {};
            if (!url_special && buffer_special) return {};
            if ((url.includes_credentials() || url.port) && is_file(buffer)) return {};
            if (is_file(url.scheme) && url.host && url.host->kind == HostKind::kEmpty) return {};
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
          if (is_file(url.scheme)) {
            // 5. If url's scheme is "file": file state.
            state = State::kFile;
          } else if (special && base != nullptr && std::string_view(base->scheme) == url.scheme) {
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
        } else if (!is_file(base->scheme)) {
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
            shorten_path(url, path);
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
          std::string_view userinfo = buffer;
          if (!password_token_seen) {
            const std::size_t colon = userinfo.find(':');
            detail::append_percent_encoded(url.username, userinfo.substr(0, colon),
                                           detail::kUserinfoSet);
            if (colon != std::string_view::npos) {
              password_token_seen = true;
              userinfo.remove_prefix(colon + 1);
            } else {
              userinfo = {};
            }
          }
          detail::append_percent_encoded(url.password, userinfo, detail::kUserinfoSet);
          // 5. Set buffer to the empty string.
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // 2. At the end of the authority:
          // 1. If atSignSeen is true and buffer is the empty string, host-missing validation
          //    error, return failure.
          if (at_sign_seen && buffer.empty()) return failure("host-missing");
          // 2. Decrease pointer by buffer's code point length + 1 (its length in bytes here),
          //    set buffer to the empty string, and set state to host state.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          // 3. Otherwise, append c to buffer, with the code points up to the next "@" or the
          //    end of the authority (noting the first ":", and whether a "[" comes before it).
          const ByteTable& table = special ? kSpecialAuthorityEnd : kAuthorityEnd;
          std::ptrdiff_t end = find_in(input, pointer, table), colon = -1;
          bool bracket = false;
          for (; at(end) == ':' || at(end) == '['; end = find_in(input, end + 1, table)) {
            if (at(end) == '[') {
              bracket = bracket || colon < 0;
            } else if (colon < 0) {
              colon = end;
            }
          }
          if (!at_sign_seen && buffer.empty() && at(end) != '@') {
            // No "@" in the whole authority: buffer would only be handed back to the host state
            // at its end, which is where the host state starts, so it starts right away. Unless
            // a "[" comes before any ":", the host ends at the first ":" or with the authority.
            state = State::kHost;
            host_end = bracket ? -1 : (colon >= 0 ? colon : end);
            --pointer;
            break;
          }
          buffer.append(slice(pointer, end));
          pointer = end - 1;
        }
        break;

      // https://url.spec.whatwg.org/#host-state
      case State::kHost:
      case State::kHostname: {
        const std::ptrdiff_t known_end = std::exchange(host_end, -1);
        if (state_override && is_file(url.scheme)) {
          // 1. With a state override and scheme "file": decrease pointer, file host state.
          --pointer;
          state = State::kFileHost;
          break;
        }
        // Step 4 appends every code point up to ":" outside brackets or the end of the host to
        // buffer (buffer is empty when the host state starts): the host is read in place, from
        // here to there, and pointer moves to the code point that ends it.
        const std::ptrdiff_t start = pointer;
        if (known_end >= 0) {
          // The authority state found it already.
          pointer = known_end;
        } else {
          const ByteTable& table = special ? kSpecialHostEnd : kHostEnd;
          while (true) {
            pointer = find_in(input, pointer, table);
            const char32_t e = at(pointer);
            if (e == '[') {
              inside_brackets = true;
            } else if (e == ']') {
              inside_brackets = false;
            } else if (e != ':' || !inside_brackets) {
              break;
            }
            ++pointer;
          }
        }
        const std::string_view host_text = slice(start, pointer);
        const char32_t end = at(pointer);
        if (end == ':') {
          // 2. Otherwise, if c is U+003A (:) and insideBrackets is false:
          // 1. If buffer is the empty string, host-missing validation error, return failure.
          if (host_text.empty()) return failure("host-missing");
          // 2. If state override is given and state override is hostname state, return failure.
          if (state_override == State::kHostname) return failure("hostname-with-port");
          // 3. Let host be the result of host parsing buffer with url is not special.
          // 4. If host is failure, then return failure.
          Host host;
          if (const char* reason = detail::parse_host_into(host_text, !special, host)) {
            return failure(reason);
          }
          // 5. Set url's host to host, buffer to the empty string, and state to port state.
          url.host = std::move(host);
          state = State::kPort;
        } else {
          // 3. At the end of the host (EOF, "/", "?", "#", or "\" if special): decrease
          //    pointer by 1, and:
          --pointer;
          if (special && host_text.empty()) {
            // 1. Special and buffer empty: host-missing validation error, return failure.
            return failure("host-missing");
          } else if (state_override && host_text.empty() &&
                     (url.includes_credentials() || url.port)) {
            // 2. A state override, an empty buffer, and credentials or a port: return failure.
            return failure("host-missing");
          }
          // 3. Let host be the result of host parsing buffer with url is not special.
          // 4. If host is failure, then return failure.
          Host host;
          if (const char* reason = detail::parse_host_into(host_text, !special, host)) {
            return failure(reason);
          }
          // 5. Set url's host to host, buffer to the empty string, and state to path start.
          url.host = std::move(host);
          state = State::kPathStart;
          // 6. If state override is given, then return.
          if (state_override) return {};
        }
        break;
      }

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
        } else if (base != nullptr && is_file(base->scheme)) {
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
              shorten_path(url, path);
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
          if (base != nullptr && is_file(base->scheme)) {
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
      case State::kFileHost: {
        // 2. Every code point up to the end of the host is appended to buffer (empty when the
        //    file host state starts): the host is read in place, and pointer moves to the end.
        const std::ptrdiff_t start = pointer;
        pointer = find_in(input, pointer, kFileHostEnd);
        const std::string_view host_text = slice(start, pointer);
        // 1. At the end of the host (EOF, "/", "\", "?" or "#"): decrease pointer by 1 and:
        --pointer;
        if (!state_override && is_windows_drive_letter(host_text)) {
          // 1. A Windows drive letter is no host (file-invalid-Windows-drive-letter-host):
          //    path state, keeping buffer for it.
          buffer.assign(host_text);
          state = State::kPath;
        } else if (host_text.empty()) {
          // 2. Otherwise, if buffer is the empty string: host is the empty host; return with
          //    a state override, else path start state.
          url.host = empty_host();
          if (state_override) return {};
          state = State::kPathStart;
        } else {
          // 3. Otherwise:
          // 1. Let host be the result of host parsing buffer with url is not special.
          // 2. If host is failure, then return failure.
          Host host;
          if (const char* reason = detail::parse_host_into(host_text, !special, host)) {
            return failure(reason);
          }
          // 3. If host is "localhost", then set host to the empty string.
          if (host.kind == HostKind::kDomain && host.domain_or_opaque == "localhost") {
            url.host = empty_host();
          } else {
            // 4. Set url's host to host.
            url.host = std::move(host);
          }
          // 5. If state override is given, then return.
          if (state_override) return {};
          // 6. Set buffer to the empty string and state to path start state.
          state = State::kPathStart;
        }
        break;
      }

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
          path += '/';
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::kPath: {
        const bool slash = c == '/' || (special && c == '\\');
        const bool ends_segment = c == kEof || slash || (!state_override && (c == '?' || c == '#'));
        if (segment < 0) {
          // A segment starts: its "/" goes into url's path, and the segment grows after it.
          // What buffer holds already (a drive letter from the file host state) begins it.
          if (path.capacity() - path.size() < static_cast<std::size_t>(length - pointer) + 1) {
            path.reserve(path.size() + static_cast<std::size_t>(length - pointer) + 1);
          }
          segment = static_cast<std::ptrdiff_t>(path.size());
          path += '/';
          if (!buffer.empty()) {
            path += buffer;
            buffer.clear();
          } else if (!ends_segment && !starts_dot_segment(c) && !is_file(url.scheme)) {
            // The segments ahead that need no rewriting are taken at once: up to the first
            // byte to percent-encode, the end of the path, or a "/" before a segment that
            // starts with "." or "%" (and so may be a single-dot or double-dot segment), and
            // unless the URL is a "file" one (whose first segment may be a drive letter), each
            // segment up to the last one is the input's bytes as they are. The last one stays
            // open.
            const ByteTable& table = special ? kSpecialPathSegmentsEnd : kPathSegmentsEnd;
            std::ptrdiff_t end = find_in(input, pointer, table);
            while (at(end) == '/' && !starts_dot_segment(at(end + 1))) {
              end = find_in(input, end + 1, table);
            }
            path.append(slice(pointer, end));
            segment = static_cast<std::ptrdiff_t>(path.rfind('/'));
            pointer = end - 1;
            break;
          }
        }
        if (ends_segment) {
          // 1. At the end of a segment ("\" in a special URL is an invalid-reverse-solidus):
          const auto at_segment = static_cast<std::size_t>(segment);
          const std::string_view text = std::string_view(path).substr(at_segment + 1);
          const bool dots = may_be_dot_segment(text);
          if (dots && is_double_dot_segment(text)) {
            // 2. A double-dot segment: shorten url's path, and unless c ends the segment with a
            //    slash, append the empty string (so "/usr/.." gives "/").
            path.resize(at_segment);
            shorten_path(url, path);
            if (!slash) path += '/';
          } else if (dots && is_single_dot_segment(text)) {
            // 3. A single-dot segment not followed by a slash: append the empty string;
            //    followed by one, nothing.
            path.resize(slash ? at_segment : at_segment + 1);
          } else if (at_segment == 0 && is_windows_drive_letter(text) && is_file(url.scheme)) {
            // 4. Otherwise: 1. a first "file" segment that is a Windows drive letter gets ":"
            //    as its second code point; 2. buffer is appended to url's path (it is there).
            path[at_segment + 2] = ':';
          }
          // 5. Set buffer to the empty string.
          segment = -1;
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
          //    percent-encode c using the path percent-encode set and append it to buffer,
          //    with the code points up to the end of the segment.
          const RunTable& run = state_override
                                    ? (special ? kSpecialOverridePathRun : kOverridePathRun)
                                    : (special ? kSpecialPathRun : kPathRun);
          pointer = append_run(path, input, pointer, run) - 1;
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
          //    percent-encode set and append the result to url's path, with the code points
          //    up to the next "?", "#" or space.
          pointer = append_run(url.opaque_path, input, pointer, kOpaquePathRun) - 1;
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
          //    is special and the query percent-encode set otherwise, with the code points up
          //    to the next "#" (or the end, with a state override).
          const RunTable& run = state_override
                                    ? (special ? kSpecialOverrideQueryRun : kOverrideQueryRun)
                                    : (special ? kSpecialQueryRun : kQueryRun);
          url.query->reserve(url.query->size() + static_cast<std::size_t>(length - pointer));
          pointer = append_run(*url.query, input, pointer, run) - 1;
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::kFragment:
        // 1. Unless c is EOF: UTF-8 percent-encode c using the fragment percent-encode set and
        //    append the result to url's fragment, with the rest of the input.
        if (c != kEof) {
          if (!url.fragment) url.fragment.emplace();
          url.fragment->reserve(url.fragment->size() + static_cast<std::size_t>(length - pointer));
          pointer = append_run(*url.fragment, input, pointer, kFragmentRun) - 1;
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
  if (!url_given) {
    if (base == &url) {
      // The record is its own base: the base is a copy, as url is replaced.
      const Url base_copy = url;
      return basic_parse_into(input, &base_copy, url, state_override, url_is_new);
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
  // 2-3. Remove all ASCII tab or newline from input. Input that has none, and is well-formed
  // UTF-8, is read as it is; any other is repaired (ill-formed sequences become U+FFFD, as
  // decoding the bytes would give) and stripped into a copy first.
  if (is_ascii_without_tab_or_newline(input)) {
    return run_state_machine(input, base, url, state_override);
  }
  std::string prepared = utf8::is_valid(input) ? std::string(input) : utf8::replace_invalid(input);
  std::erase_if(prepared, [](char unit) {
    return detail::is_ascii_tab_or_newline(static_cast<unsigned char>(unit));
  });
  return run_state_machine(prepared, base, url, state_override);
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
