// URL parsing, serializing and origins, following the WHATWG URL Standard
// (https://url.spec.whatwg.org/). Pure code: no toolkit types, IDNA through ICU's UTS #46.
//
// Inputs are UTF-8 bytes. Callers that take text from outside replace invalid UTF-8 by U+FFFD
// first (as a browser does when it turns bytes into a string); the parser itself decodes any
// remaining invalid sequence as U+FFFD too, so it never reads outside the given bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::url {

// Why parsing failed: the name of the standard's validation error that made the parser return
// failure, for example "missing-scheme-non-relative-URL", "port-out-of-range",
// "host-invalid-code-point", "IPv4-too-many-parts" or "domain-to-ASCII". The few failures that
// the standard gives no name (all under a state override) are "scheme-invalid-code-point" (not
// a scheme), "hostname-with-port" (a ":" given to the hostname state), "port-invalid" (an
// empty port) and "host-missing" (an empty host where credentials or a port need one).
struct ParseError {
  std::string reason;
};

// https://url.spec.whatwg.org/#concept-host
enum class HostKind { kDomain, kIPv4, kIPv6, kOpaque, kEmpty };

struct Host {
  HostKind kind = HostKind::kEmpty;
  std::string domain_or_opaque;         // Domain (ASCII, lower case) or Opaque (percent-encoded)
  std::uint32_t ipv4 = 0;               // IPv4
  std::array<std::uint16_t, 8> ipv6{};  // IPv6, pieces in network order
  bool operator==(const Host&) const = default;
};

// https://url.spec.whatwg.org/#concept-host-serializer
// IPv6 addresses come back in brackets, e.g. "[::1]".
std::string serialize_host(const Host& host);

namespace detail {
struct PathAccess;
}  // namespace detail

// https://url.spec.whatwg.org/#url-path, for a URL without an opaque path: a list of segments.
// It is kept as its own serialization, "/" followed by the segment for each segment, so that the
// parser writes a whole path into one string and serializing copies it at once: "" is the empty
// list, "/" a list of one empty segment, "/a/b" the list « "a", "b" ». A segment never contains
// "/" (the parser ends a segment there); push_back expects the same of its argument.
class Path {
 public:
  // Reads the segments in order, as views into the path.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const {
      const std::size_t next = text_->find('/', at_ + 1);
      return std::string_view(*text_).substr(at_ + 1, next - (at_ + 1));
    }
    const_iterator& operator++() {
      at_ = text_->find('/', at_ + 1);
      if (at_ == std::string::npos) at_ = text_->size();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class Path;
    const_iterator(const std::string* text, std::size_t at) : text_(text), at_(at) {}
    const std::string* text_ = nullptr;
    std::size_t at_ = 0;  // the index of the "/" before the segment; the size at the end
  };

  Path() = default;
  Path(std::initializer_list<std::string_view> segments) {
    for (std::string_view segment : segments) push_back(segment);
  }

  bool empty() const { return text_.empty(); }
  // The number of segments (counted, in linear time).
  std::size_t size() const;
  // The segment at index (< size(); found in linear time).
  std::string_view operator[](std::size_t index) const;
  std::string_view front() const { return *begin(); }
  std::string_view back() const { return std::string_view(text_).substr(text_.rfind('/') + 1); }
  const_iterator begin() const { return const_iterator(&text_, 0); }
  const_iterator end() const { return const_iterator(&text_, text_.size()); }

  void clear() { text_.clear(); }
  void push_back(std::string_view segment) {
    text_ += '/';
    text_ += segment;
  }
  // Removes the last segment; an empty path stays empty.
  void pop_back() {
    if (!text_.empty()) text_.resize(text_.rfind('/'));
  }

  // https://url.spec.whatwg.org/#url-path-serializer, for this kind of path.
  const std::string& serialized() const { return text_; }

  bool operator==(const Path&) const = default;

 private:
  friend struct detail::PathAccess;
  std::string text_;
};

// https://url.spec.whatwg.org/#concept-url
struct Url {
  std::string scheme;
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // never the scheme's default port
  bool has_opaque_path = false;
  std::string opaque_path;  // the path when has_opaque_path
  Path path;                // the path segments otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool operator==(const Url&) const = default;

  // https://url.spec.whatwg.org/#is-special
  bool is_special() const;
  // https://url.spec.whatwg.org/#include-credentials
  bool includes_credentials() const;
  // https://url.spec.whatwg.org/#cannot-have-a-username-password-port
  bool cannot_have_username_password_port() const;

  // The getters of the URL API (https://url.spec.whatwg.org/#api). The attribute names
  // username, password, host and port are taken by the record's fields above, so those four
  // getters carry an "_api" suffix.
  std::string href() const;          // the serialization
  std::string origin() const;        // the serialized origin; "null" for an opaque origin
  std::string protocol() const;      // scheme followed by ":"
  std::string username_api() const;  // same as the username field
  std::string password_api() const;  // same as the password field
  std::string host_api() const;      // serialized host and ":port" if any; "" without a host
  std::string hostname() const;      // serialized host; "" without a host
  std::string port_api() const;      // port in decimal; "" without a port
  std::string pathname() const;      // the serialized path
  std::string search() const;        // "?" and the query; "" when the query is null or empty
  std::string hash() const;          // "#" and the fragment; "" when null or empty
};

// https://url.spec.whatwg.org/#concept-url-origin
// A tuple origin (scheme, host, port), or an opaque origin.
struct Origin {
  bool opaque = true;
  std::string scheme;
  Host host;
  std::optional<std::uint16_t> port;
  // Same origin for tuple origins. NOTE: opaque origins carry no identity here, so two of
  // them never compare the same.
  bool same_origin(const Origin& other) const;
};

Origin origin_of(const Url& url);

// https://url.spec.whatwg.org/#ascii-serialisation-of-an-origin
std::string serialize_origin(const Origin& origin);

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme);
// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Replaces every ill-formed UTF-8 sequence by U+FFFD, as the Encoding Standard's UTF-8 decoder
// does (https://encoding.spec.whatwg.org/#utf-8-decoder), so that outside bytes become the
// string a browser would parse. Well-formed input comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

// https://url.spec.whatwg.org/#url-parser
// The API URL parser: the basic URL parser without a url or state override.
Result<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

// https://url.spec.whatwg.org/#concept-basic-url-parser
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser with a url to modify and an optional state override, exactly as the
// standard describes it (as used by the URL API's setters). Where the standard "returns" early
// under a state override, this returns success; it fails only where the standard returns failure.
// Without a state override, `url` is replaced by the parsed record (it may also be the base).
Result<void, ParseError> basic_parse(std::string_view input, const Url* base, Url& url,
                                     std::optional<State> state_override);

// https://url.spec.whatwg.org/#concept-host-parser
Result<Host, ParseError> parse_host(std::string_view input, bool is_opaque);

// https://url.spec.whatwg.org/#concept-domain-to-ascii
Result<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict);

// https://url.spec.whatwg.org/#percent-encoded-bytes
enum class EncodeSet {
  kC0Control,     // https://url.spec.whatwg.org/#c0-control-percent-encode-set
  kFragment,      // https://url.spec.whatwg.org/#fragment-percent-encode-set
  kQuery,         // https://url.spec.whatwg.org/#query-percent-encode-set
  kSpecialQuery,  // https://url.spec.whatwg.org/#special-query-percent-encode-set
  kPath,          // https://url.spec.whatwg.org/#path-percent-encode-set
  kUserinfo,      // https://url.spec.whatwg.org/#userinfo-percent-encode-set
  kComponent,     // https://url.spec.whatwg.org/#component-percent-encode-set
  kFormUrlencoded,  // https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
};

// Whether the code point is in the percent-encode set.
bool in_encode_set(char32_t code_point, EncodeSet set);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);

// https://url.spec.whatwg.org/#string-percent-decode
// Returns bytes (which need not be valid UTF-8).
std::string percent_decode(std::string_view input);

// https://url.spec.whatwg.org/#concept-url-serializer
std::string serialize(const Url& url, bool exclude_fragment = false);

// https://url.spec.whatwg.org/#url-path-serializer
std::string serialize_path(const Url& url);

}  // namespace shell::url
