// URL patterns following the WHATWG URL Pattern Standard (https://urlpattern.spec.whatwg.org/):
// the constructor-string parser, the per-component pattern syntax and matching, for patterns
// made of fixed text, named groups (":name"), wildcards ("*"), "{...}" groupings and the
// modifiers "?", "+" and "*".
//
// NOTE: custom regular-expression groups ("(\\d+)" after a name or alone) are not supported:
// compiling a pattern that has one fails with "custom regular-expression groups are not
// supported: <pattern>". A group whose text is exactly what a wildcard stands for ("(.*)", or
// "([^/]+?)" in a path) is that wildcard, as in the standard, and is accepted.
//
// Text is UTF-8; invalid sequences count as U+FFFD. Pure code: no toolkit types.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell::urlpattern {

// https://urlpattern.spec.whatwg.org/#url-pattern-struct
enum class Component {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash
};

inline constexpr std::array<Component, 8> kComponents = {
    Component::kProtocol, Component::kUsername, Component::kPassword, Component::kHostname,
    Component::kPort,     Component::kPathname, Component::kSearch,   Component::kHash};

// "protocol", "username", ... as the standard names them.
std::string_view component_name(Component component);

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
// Each component is either given or absent; absent and empty are different.
struct Init {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  std::optional<std::string>& operator[](Component component);
  const std::optional<std::string>& operator[](Component component) const;
};

struct CompileOptions {
  // https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions: the path, query and fragment
  // compare case-insensitively.
  bool ignore_case = false;
  // Not in the standard (access policies): a "*" in the host name stands for one or more whole,
  // non-empty DNS labels. So "*.example.org" matches "a.example.org" and "a.b.example.org" but
  // neither "example.org", ".example.org", "a..example.org" nor "xexample.org", and a host name
  // pattern "*" matches no host that is empty, starts or ends with "." or has an empty label.
  bool hostname_wildcard_is_labels = false;
  // Not in the standard (access policies): a path pattern that is empty or "/", and a query or
  // fragment pattern that is empty, match everything, as when the pattern leaves them unsaid.
  // The standard's constructor string already leaves them as "*" when they are unsaid (so
  // "https://example.org" matches every path); this extends that to "https://example.org/",
  // "https://example.org/?" and "https://example.org/#".
  bool open_unspecified_components = false;
};

// One group of a component's match, in the order the pattern names them. Unnamed wildcards are
// named "0", "1", ... A group that did not take part (an optional one left out) has no value.
struct Group {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const Group&) const = default;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct ComponentResult {
  std::string input;  // the component of the input that was matched
  std::vector<Group> groups;

  // The group of that name, or nullptr.
  const Group* find(std::string_view name) const;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult (without `inputs`, which the
// caller has).
struct MatchResult {
  std::array<ComponentResult, 8> components;  // indexed by Component

  const ComponentResult& operator[](Component component) const {
    return components[static_cast<std::size_t>(component)];
  }
};

// A compiled URL pattern. Cheap to copy (the compiled form is shared and immutable) and safe to
// use from several threads at once.
class UrlPattern {
 public:
  // https://urlpattern.spec.whatwg.org/#url-pattern-create from a constructor string such as
  // "https://*.example.org/app/:page", resolved against `base_url` when given (without a base
  // the string must name a protocol). Fails with a reason on a malformed pattern, a component
  // that does not canonicalize, or a custom regular-expression group.
  static Result<UrlPattern> from_string(std::string_view pattern,
                                        std::optional<std::string_view> base_url = std::nullopt,
                                        const CompileOptions& options = {});
  // https://urlpattern.spec.whatwg.org/#url-pattern-create from separate component patterns;
  // absent components are wildcards unless `init.base_url` supplies them.
  static Result<UrlPattern> from_init(const Init& init, const CompileOptions& options = {});

  // https://urlpattern.spec.whatwg.org/#url-pattern-match
  // nullopt when the input is no URL (or the base no URL) or does not match.
  std::optional<MatchResult> exec(std::string_view input,
                                  std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<MatchResult> exec(const url::Url& url) const;
  // Components given separately, canonicalized as URL components (absent ones are empty unless
  // `input.base_url` supplies them).
  std::optional<MatchResult> exec(const Init& input) const;

  bool test(std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const {
    return exec(url, base_url).has_value();
  }
  bool test(const url::Url& url) const { return exec(url).has_value(); }
  bool test(const Init& input) const { return exec(input).has_value(); }

  // The normalised pattern string of a component (the standard's `protocol`, `hostname`, ...
  // getters), e.g. "*" or "/app/:page".
  const std::string& component_pattern(Component component) const;

  struct Compiled;

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::optional<MatchResult> match_components(const std::array<std::string, 8>& values) const;

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace shell::urlpattern
