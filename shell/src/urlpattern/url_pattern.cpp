#include "shell/url_pattern.hpp"

#include "canonicalize.hpp"
#include "compile.hpp"
#include "constructor_string.hpp"
#include "parts.hpp"

namespace shell::urlpattern {

using detail::CompiledComponent;

struct UrlPattern::Compiled {
  std::array<CompiledComponent, 8> components;
};

namespace {

constexpr size_t index_of(Component c) { return static_cast<size_t>(c); }

enum class InitType { kPattern, kUrl };

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  // 1-2. For a URL the value is used as it is.
  if (type != InitType::kPattern) return std::string(input);
  // 3. Return the result of escaping a pattern string given input.
  return detail::escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
Result<std::string> process_protocol_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single trailing ":" removed, if any.
  std::string_view stripped_value = value;
  if (!stripped_value.empty() && stripped_value.back() == ':') stripped_value.remove_suffix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::kPattern) return std::string(stripped_value);
  // 3. Return the result of running canonicalize a protocol given strippedValue.
  return detail::canonicalize_protocol(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init
Result<std::string> process_username_for_init(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return detail::canonicalize_username(value);
}

// https://urlpattern.spec.whatwg.org/#process-password-for-init
Result<std::string> process_password_for_init(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return detail::canonicalize_password(value);
}

// https://urlpattern.spec.whatwg.org/#process-hostname-for-init
Result<std::string> process_hostname_for_init(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return detail::canonicalize_hostname(value);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
Result<std::string> process_port_for_init(std::string_view port_value,
                                          std::string_view protocol_value, InitType type) {
  if (type == InitType::kPattern) return std::string(port_value);
  return detail::canonicalize_port(port_value, protocol_value);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
Result<std::string> process_pathname_for_init(std::string_view pathname_value,
                                              std::string_view protocol_value, InitType type) {
  // 1. If type is "pattern" then return pathnameValue.
  if (type == InitType::kPattern) return std::string(pathname_value);
  // 2. Special schemes, and no protocol at all, use the hierarchical path rules.
  if (protocol_value.empty() || url::is_special_scheme(protocol_value)) {
    return detail::canonicalize_pathname(pathname_value);
  }
  // 3. Return the result of running canonicalize an opaque pathname given pathnameValue.
  return detail::canonicalize_opaque_pathname(pathname_value);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
Result<std::string> process_search_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single leading "?" removed, if any.
  std::string_view stripped_value = value;
  if (!stripped_value.empty() && stripped_value.front() == '?') stripped_value.remove_prefix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::kPattern) return std::string(stripped_value);
  // 3. Return the result of running canonicalize a search given strippedValue.
  return detail::canonicalize_search(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
Result<std::string> process_hash_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single leading "#" removed, if any.
  std::string_view stripped_value = value;
  if (!stripped_value.empty() && stripped_value.front() == '#') stripped_value.remove_prefix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::kPattern) return std::string(stripped_value);
  // 3. Return the result of running canonicalize a hash given strippedValue.
  return detail::canonicalize_hash(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
// The starting values of the result are all null for "pattern" and all empty for "url".
Result<Init> process_init(const Init& init, InitType type) {
  // 1-9. Let result be a new init with the starting values.
  Init result;
  if (type == InitType::kUrl) {
    for (Component c : kComponents) result[c] = std::string();
  }
  // 10. Let baseURL be null.
  std::optional<url::Url> base_url;
  // 11. If init["baseURL"] exists: it supplies the components that init leaves out.
  if (init.base_url) {
    // 1-2. Parse it.
    auto parsed = url::parse(*init.base_url);
    if (!parsed) {
      return shell::fail("invalid base URL \"" + *init.base_url + "\" (" + parsed.error().reason +
                         ")");
    }
    base_url = std::move(*parsed);
    const url::Url& base = *base_url;
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value();
    const bool has_hash = init.hash.has_value();
    // 3. The protocol.
    if (!has_protocol) result.protocol = process_base_url_string(base.scheme, type);
    // 4-5. The credentials, only for URLs (a pattern never inherits them).
    if (type != InitType::kPattern && !has_protocol && !has_hostname && !has_port &&
        !init.username) {
      result.username = process_base_url_string(base.username, type);
    }
    if (type != InitType::kPattern && !has_protocol && !has_hostname && !has_port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base.password, type);
    }
    // 6. The host name.
    if (!has_protocol && !has_hostname) {
      const std::string base_host = base.host ? url::serialize_host(*base.host) : std::string();
      result.hostname = process_base_url_string(base_host, type);
    }
    // 7. The port.
    if (!has_protocol && !has_hostname && !has_port) {
      result.port = base.port ? std::to_string(*base.port) : std::string();
    }
    // 8. The path.
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(url::serialize_path(base), type);
    }
    // 9. The query.
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base.query.value_or(""), type);
    }
    // 10. The fragment.
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !has_hash) {
      result.hash = process_base_url_string(base.fragment.value_or(""), type);
    }
  }
  // 12. The protocol.
  if (init.protocol) {
    auto value = process_protocol_for_init(*init.protocol, type);
    if (!value) return shell::fail(value.error());
    result.protocol = std::move(*value);
  }
  // 13. The username.
  if (init.username) {
    auto value = process_username_for_init(*init.username, type);
    if (!value) return shell::fail(value.error());
    result.username = std::move(*value);
  }
  // 14. The password.
  if (init.password) {
    auto value = process_password_for_init(*init.password, type);
    if (!value) return shell::fail(value.error());
    result.password = std::move(*value);
  }
  // 15. The host name.
  if (init.hostname) {
    auto value = process_hostname_for_init(*init.hostname, type);
    if (!value) return shell::fail(value.error());
    result.hostname = std::move(*value);
  }
  // 16. Let resultProtocolString be result["protocol"] if it exists; otherwise "".
  const std::string result_protocol_string = result.protocol.value_or("");
  // 17. The port.
  if (init.port) {
    auto value = process_port_for_init(*init.port, result_protocol_string, type);
    if (!value) return shell::fail(value.error());
    result.port = std::move(*value);
  }
  // 18. The path, relative to the base URL's path when it is not absolute.
  if (init.pathname) {
    // 1. Set result["pathname"] to init["pathname"].
    std::string pathname = *init.pathname;
    // 2. Resolve a relative path against a base URL with a hierarchical path.
    if (base_url && !base_url->has_opaque_path && !is_absolute_pathname(pathname, type)) {
      const std::string base_url_path =
          process_base_url_string(url::serialize_path(*base_url), type);
      const size_t slash_index = base_url_path.rfind('/');
      if (slash_index != std::string::npos) {
        std::string new_pathname = base_url_path.substr(0, slash_index + 1);
        new_pathname += pathname;
        pathname = std::move(new_pathname);
      }
    }
    // 3. Process it.
    auto value = process_pathname_for_init(pathname, result_protocol_string, type);
    if (!value) return shell::fail(value.error());
    result.pathname = std::move(*value);
  }
  // 19. The query.
  if (init.search) {
    auto value = process_search_for_init(*init.search, type);
    if (!value) return shell::fail(value.error());
    result.search = std::move(*value);
  }
  // 20. The fragment.
  if (init.hash) {
    auto value = process_hash_for_init(*init.hash, type);
    if (!value) return shell::fail(value.error());
    result.hash = std::move(*value);
  }
  // 21. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  // 1. Fewer than two code points: no. (The three prefixes below are ASCII.)
  if (input.size() < 2) return false;
  // 2-5. "[", "{[" or "\[" at the start.
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

std::string describe_failure(std::string_view pattern, const std::string& reason) {
  if (reason == detail::kRegexpGroupsUnsupported) {
    return std::string(detail::kRegexpGroupsUnsupported) + ": " + std::string(pattern);
  }
  return "invalid URL pattern \"" + std::string(pattern) + "\": " + reason;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, from the init onwards.
Result<std::shared_ptr<const UrlPattern::Compiled>> create(const Init& init,
                                                           const CompileOptions& options) {
  // 4. Let processedInit be the result of process a URLPatternInit given init and "pattern".
  auto processed = process_init(init, InitType::kPattern);
  if (!processed) return shell::fail(processed.error());
  Init& processed_init = *processed;
  // 5. Components left out are wildcards.
  for (Component c : kComponents) {
    if (!processed_init[c]) processed_init[c] = "*";
  }
  // NOTE: the policy option opens a path, query and fragment that the pattern only states
  // as empty (or, for the path, as "/").
  if (options.open_unspecified_components) {
    if (processed_init.pathname->empty() || *processed_init.pathname == "/") {
      processed_init.pathname = "*";
    }
    if (processed_init.search->empty()) processed_init.search = "*";
    if (processed_init.hash->empty()) processed_init.hash = "*";
  }
  // 6. A special scheme's default port is no port.
  if (url::is_special_scheme(*processed_init.protocol)) {
    const std::optional<std::uint16_t> default_port = url::default_port(*processed_init.protocol);
    if (default_port && *processed_init.port == std::to_string(*default_port)) {
      processed_init.port = std::string();
    }
  }
  // 7. Let urlPattern be a new URL pattern.
  auto compiled = std::make_shared<UrlPattern::Compiled>();
  auto set = [&](Component c, Result<CompiledComponent> component) -> Result<void> {
    if (!component) {
      if (component.error() == detail::kRegexpGroupsUnsupported) {
        return shell::fail(component.error());
      }
      return shell::fail("the " + std::string(component_name(c)) +
                         " component: " + component.error());
    }
    compiled->components[index_of(c)] = std::move(*component);
    return {};
  };
  // 8. The protocol.
  if (auto r =
          set(Component::kProtocol, detail::compile_protocol_component(*processed_init.protocol));
      !r) {
    return shell::fail(r.error());
  }
  // 9. The username.
  if (auto r = set(Component::kUsername, detail::compile_component(*processed_init.username,
                                                                   detail::canonicalize_username,
                                                                   detail::default_options()));
      !r) {
    return shell::fail(r.error());
  }
  // 10. The password.
  if (auto r = set(Component::kPassword, detail::compile_component(*processed_init.password,
                                                                   detail::canonicalize_password,
                                                                   detail::default_options()));
      !r) {
    return shell::fail(r.error());
  }
  // 11-12. The host name, as an IPv6 address when it starts like one.
  const detail::EncodingCallback hostname_callback =
      hostname_pattern_is_ipv6_address(*processed_init.hostname)
          ? detail::EncodingCallback(detail::canonicalize_ipv6_hostname)
          : detail::EncodingCallback(detail::canonicalize_hostname);
  if (auto r = set(Component::kHostname,
                   detail::compile_component(*processed_init.hostname, hostname_callback,
                                             detail::hostname_options(),
                                             options.hostname_wildcard_is_labels));
      !r) {
    return shell::fail(r.error());
  }
  // 13. The port.
  const detail::EncodingCallback port_callback = [](std::string_view value) {
    return detail::canonicalize_port(value, std::nullopt);
  };
  if (auto r = set(Component::kPort, detail::compile_component(*processed_init.port, port_callback,
                                                               detail::default_options()));
      !r) {
    return shell::fail(r.error());
  }
  // 14. Let compileOptions be the default options with ignore case set from the options.
  detail::Options compile_options = detail::default_options();
  compile_options.ignore_case = options.ignore_case;
  // 15-16. The path: hierarchical when the protocol pattern matches a special scheme.
  if (detail::protocol_component_matches_special_scheme(
          compiled->components[index_of(Component::kProtocol)])) {
    detail::Options path_compile_options = detail::pathname_options();
    path_compile_options.ignore_case = options.ignore_case;
    if (auto r = set(Component::kPathname, detail::compile_component(*processed_init.pathname,
                                                                     detail::canonicalize_pathname,
                                                                     path_compile_options));
        !r) {
      return shell::fail(r.error());
    }
  } else if (auto r = set(
                 Component::kPathname,
                 detail::compile_component(*processed_init.pathname,
                                           detail::canonicalize_opaque_pathname, compile_options));
             !r) {
    return shell::fail(r.error());
  }
  // 17. The query.
  if (auto r = set(Component::kSearch,
                   detail::compile_component(*processed_init.search, detail::canonicalize_search,
                                             compile_options));
      !r) {
    return shell::fail(r.error());
  }
  // 18. The fragment.
  if (auto r = set(Component::kHash,
                   detail::compile_component(*processed_init.hash, detail::canonicalize_hash,
                                             compile_options));
      !r) {
    return shell::fail(r.error());
  }
  // 19. Return urlPattern.
  return std::shared_ptr<const UrlPattern::Compiled>(std::move(compiled));
}

}  // namespace

std::string_view component_name(Component component) {
  switch (component) {
    case Component::kProtocol:
      return "protocol";
    case Component::kUsername:
      return "username";
    case Component::kPassword:
      return "password";
    case Component::kHostname:
      return "hostname";
    case Component::kPort:
      return "port";
    case Component::kPathname:
      return "pathname";
    case Component::kSearch:
      return "search";
    case Component::kHash:
      return "hash";
  }
  return "";
}

std::optional<std::string>& Init::operator[](Component component) {
  switch (component) {
    case Component::kProtocol:
      return protocol;
    case Component::kUsername:
      return username;
    case Component::kPassword:
      return password;
    case Component::kHostname:
      return hostname;
    case Component::kPort:
      return port;
    case Component::kPathname:
      return pathname;
    case Component::kSearch:
      return search;
    case Component::kHash:
      break;
  }
  return hash;
}

const std::optional<std::string>& Init::operator[](Component component) const {
  return const_cast<Init&>(*this)[component];
}

const Group* ComponentResult::find(std::string_view name) const {
  for (const Group& group : groups) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<UrlPattern> UrlPattern::from_string(std::string_view pattern,
                                           std::optional<std::string_view> base_url,
                                           const CompileOptions& options) {
  // 2.1. Set init to the result of running parse a constructor string given input.
  auto init = detail::parse_constructor_string(pattern);
  if (!init) return shell::fail(describe_failure(pattern, init.error()));
  // 2.2. Without a base URL the string must name a protocol.
  if (!base_url && !init->protocol) {
    return shell::fail(describe_failure(
        pattern, "a pattern without a base URL must be absolute (start with a protocol)"));
  }
  // 2.3. If baseURL is not null, set init["baseURL"] to baseURL.
  if (base_url) init->base_url = std::string(*base_url);
  auto compiled = create(*init, options);
  if (!compiled) return shell::fail(describe_failure(pattern, compiled.error()));
  return UrlPattern(std::move(*compiled));
}

Result<UrlPattern> UrlPattern::from_init(const Init& init, const CompileOptions& options) {
  auto compiled = create(init, options);
  if (!compiled) {
    // Name the pattern by its given components.
    std::string shown = "{";
    for (Component c : kComponents) {
      if (!init[c]) continue;
      if (shown.size() > 1) shown += ", ";
      shown += std::string(component_name(c)) + ": \"" + *init[c] + "\"";
    }
    if (init.base_url) {
      if (shown.size() > 1) shown += ", ";
      shown += "baseURL: \"" + *init.base_url + "\"";
    }
    shown += "}";
    return shell::fail(describe_failure(shown, compiled.error()));
  }
  return UrlPattern(std::move(*compiled));
}

const std::string& UrlPattern::component_pattern(Component component) const {
  return compiled_->components[index_of(component)].pattern_string;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, from the component strings onwards.
std::optional<MatchResult> UrlPattern::match_components(
    const std::array<std::string, 8>& values) const {
  MatchResult result;
  // 14-22. Match every component; any failure is no match.
  for (Component c : kComponents) {
    const CompiledComponent& component = compiled_->components[index_of(c)];
    auto exec_result = component.matcher.match(values[index_of(c)]);
    if (!exec_result) return std::nullopt;
    // https://urlpattern.spec.whatwg.org/#create-a-component-match-result
    ComponentResult& component_result = result.components[index_of(c)];
    component_result.input = values[index_of(c)];
    for (size_t i = 0; i < exec_result->size(); ++i) {
      component_result.groups.push_back(
          Group{component.group_name_list[i], std::move((*exec_result)[i])});
    }
  }
  return result;
}

std::optional<MatchResult> UrlPattern::exec(const url::Url& url) const {
  // 13.4-13.11. The components of the URL.
  std::array<std::string, 8> values;
  values[index_of(Component::kProtocol)] = url.scheme;
  values[index_of(Component::kUsername)] = url.username;
  values[index_of(Component::kPassword)] = url.password;
  values[index_of(Component::kHostname)] = url.host ? url::serialize_host(*url.host) : "";
  values[index_of(Component::kPort)] = url.port ? std::to_string(*url.port) : "";
  values[index_of(Component::kPathname)] = url::serialize_path(url);
  values[index_of(Component::kSearch)] = url.query.value_or("");
  values[index_of(Component::kHash)] = url.fragment.value_or("");
  return match_components(values);
}

std::optional<MatchResult> UrlPattern::exec(std::string_view input,
                                            std::optional<std::string_view> base_url) const {
  // 13.2.1-13.2.2. Parse the base URL when given; failure is no match.
  std::optional<url::Url> base;
  if (base_url) {
    auto parsed_base = url::parse(*base_url);
    if (!parsed_base) return std::nullopt;
    base = std::move(*parsed_base);
  }
  // 13.2.3-13.2.4. Parse the input; failure is no match.
  auto parsed = url::parse(input, base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  return exec(*parsed);
}

std::optional<MatchResult> UrlPattern::exec(const Init& input) const {
  // 12.2. Process the init as a URL; an error is no match.
  auto apply_result = process_init(input, InitType::kUrl);
  if (!apply_result) return std::nullopt;
  // 12.3-12.10. Its components.
  std::array<std::string, 8> values;
  for (Component c : kComponents) values[index_of(c)] = (*apply_result)[c].value_or("");
  return match_components(values);
}

}  // namespace shell::urlpattern
