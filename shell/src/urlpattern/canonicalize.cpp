#include "canonicalize.hpp"

#include "shell/url.hpp"
#include "unicode.hpp"

namespace shell::urlpattern::detail {
namespace {

std::string describe(std::string_view what, std::string_view value, const url::ParseError& e) {
  std::string out = "invalid ";
  out += what;
  out += " \"";
  out += value;
  out += "\"";
  if (!e.reason.empty()) {
    out += " (";
    out += e.reason;
    out += ")";
  }
  return out;
}

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url
url::Url create_dummy_url() {
  // 1. Let dummyInput be "https://dummy.invalid/".
  // 2. Return the result of running the basic URL parser on dummyInput.
  auto parsed = url::parse("https://dummy.invalid/");
  // The fixed input always parses; keep a well-formed record even if it did not.
  if (parsed) return std::move(*parsed);
  url::Url fallback;
  fallback.scheme = "https";
  return fallback;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
shell::Result<std::string> canonicalize_protocol(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let parseResult be the result of running the basic URL parser given value followed by
  //    "://dummy.invalid/".
  std::string input(value);
  input += "://dummy.invalid/";
  auto parse_result = url::parse(input);
  // 3. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return shell::fail(describe("protocol", value, parse_result.error()));
  // 4. Return parseResult's scheme.
  return std::move(parse_result->scheme);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
shell::Result<std::string> canonicalize_username(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2-4. Set the username of a dummy URL (https://url.spec.whatwg.org/#set-the-username: the
  //      value UTF-8 percent-encoded with the userinfo set) and return it.
  return url::utf8_percent_encode(value, url::EncodeSet::kUserinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
shell::Result<std::string> canonicalize_password(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2-4. Likewise for the password (https://url.spec.whatwg.org/#set-the-password).
  return url::utf8_percent_encode(value, url::EncodeSet::kUserinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
shell::Result<std::string> canonicalize_hostname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  url::Url dummy_url = create_dummy_url();
  // 3. Let parseResult be the result of running the basic URL parser given value with dummyURL
  //    as url and hostname state as state override.
  auto parse_result = url::basic_parse(value, nullptr, dummy_url, url::State::kHostname);
  // 4. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return shell::fail(describe("hostname", value, parse_result.error()));
  // 5. Return dummyURL's host, serialized, or empty string if it is null.
  if (!dummy_url.host) return std::string();
  return url::serialize_host(*dummy_url.host);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
shell::Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  // 1. Let result be the empty string.
  std::string result;
  // 2. For each code point in value:
  for (char32_t c : to_code_points(value)) {
    // 1. Anything but an ASCII hex digit, "[", "]" or ":" is an error.
    const bool hex =
        (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
    if (!hex && c != U'[' && c != U']' && c != U':') {
      return shell::fail("invalid IPv6 hostname \"" + std::string(value) + "\"");
    }
    // 2. Append the ASCII lowercase of code point.
    result.push_back(static_cast<char>(c >= U'A' && c <= U'F' ? c + 0x20 : c));
  }
  // 3. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
shell::Result<std::string> canonicalize_port(std::string_view port_value,
                                             std::optional<std::string_view> protocol_value) {
  // 1. If portValue is the empty string, return portValue.
  if (port_value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  url::Url dummy_url = create_dummy_url();
  // 3-4. Set dummyURL's scheme to protocolValue if given (so that the parser drops the default
  //      port), otherwise to the empty string.
  dummy_url.scheme = protocol_value ? std::string(*protocol_value) : std::string();
  // 5. Let parseResult be the result of running the basic URL parser given portValue with
  //    dummyURL as url and port state as state override.
  auto parse_result = url::basic_parse(port_value, nullptr, dummy_url, url::State::kPort);
  // 6. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return shell::fail(describe("port", port_value, parse_result.error()));
  // 7. Return dummyURL's port, serialized, or empty string if it is null.
  if (!dummy_url.port) return std::string();
  return std::to_string(*dummy_url.port);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
shell::Result<std::string> canonicalize_pathname(std::string_view value) {
  // 1. If value is the empty string, then return value.
  if (value.empty()) return std::string();
  // 2. Let leading slash be true if the first code point in value is "/".
  const bool leading_slash = value.front() == '/';
  // 3. Let modified value be "/-" if leading slash is false and otherwise the empty string: the
  //    parser would otherwise prepend a slash, or collapse a leading dot segment.
  std::string modified_value = leading_slash ? "" : "/-";
  // 4. Append value to the end of modified value.
  modified_value += value;
  // 5. Let dummyURL be the result of creating a dummy URL.
  url::Url dummy_url = create_dummy_url();
  // 6. Empty dummyURL's path.
  dummy_url.path.clear();
  // 7. Run the basic URL parser given modified value with dummyURL as url and path start state
  //    as state override.
  auto parse_result = url::basic_parse(modified_value, nullptr, dummy_url, url::State::kPathStart);
  if (!parse_result) return shell::fail(describe("pathname", value, parse_result.error()));
  // 8. Let result be the result of URL path serializing dummyURL.
  std::string result = url::serialize_path(dummy_url);
  // 9. If leading slash is false, drop the two inserted code points.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  // 10. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
shell::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  url::Url dummy_url = create_dummy_url();
  // 3. Set dummyURL's path to the empty string.
  dummy_url.path.clear();
  dummy_url.has_opaque_path = true;
  dummy_url.opaque_path.clear();
  // 4. Let parseResult be the result of running URL parsing given value with dummyURL as url
  //    and opaque path state as state override.
  auto parse_result = url::basic_parse(value, nullptr, dummy_url, url::State::kOpaquePath);
  // 5. If parseResult is failure, then throw a TypeError.
  if (!parse_result) return shell::fail(describe("pathname", value, parse_result.error()));
  // 6. Return the result of URL path serializing dummyURL.
  return url::serialize_path(dummy_url);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
shell::Result<std::string> canonicalize_search(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  url::Url dummy_url = create_dummy_url();
  // 3. Set dummyURL's query to the empty string.
  dummy_url.query = std::string();
  // 4. Run the basic URL parser given value with dummyURL as url and query state as state
  //    override.
  auto parse_result = url::basic_parse(value, nullptr, dummy_url, url::State::kQuery);
  if (!parse_result) return shell::fail(describe("search", value, parse_result.error()));
  // 5. Return dummyURL's query.
  return dummy_url.query.value_or(std::string());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
shell::Result<std::string> canonicalize_hash(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL.
  url::Url dummy_url = create_dummy_url();
  // 3. Set dummyURL's fragment to the empty string.
  dummy_url.fragment = std::string();
  // 4. Run the basic URL parser given value with dummyURL as url and fragment state as state
  //    override.
  auto parse_result = url::basic_parse(value, nullptr, dummy_url, url::State::kFragment);
  if (!parse_result) return shell::fail(describe("hash", value, parse_result.error()));
  // 5. Return dummyURL's fragment.
  return dummy_url.fragment.value_or(std::string());
}

}  // namespace shell::urlpattern::detail
