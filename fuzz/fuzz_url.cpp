// Fuzz target of the URL parser. The data is parsed as it is (bytes, valid UTF-8 or not); when it
// holds a line break, the text before the first one is also parsed as a base and the rest
// against it. Every URL that parses must serialize to an ASCII href that parses again to the
// same href, and the URL API's setters applied to it must keep that promise. Hosts are checked
// the same way through the host parser.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/url.hpp"

namespace {

namespace url = shell::url;

[[noreturn]] void broken(const char* what, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "%s\n  [%.*s]\n  [%.*s]\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

void check_href(const url::Url& u) {
  const std::string href = u.href();
  for (char ch : href) {
    // A space is the one code point left as it is (inside an opaque path).
    if (static_cast<unsigned char>(ch) >= 0x7F || static_cast<unsigned char>(ch) < 0x20) {
      broken("href is not printable ASCII", href);
    }
  }
  const auto again = url::parse(href);
  if (!again) broken("href does not parse again", href, again.error().reason);
  if (again->href() != href) broken("href changes when parsed again", href, again->href());
  if (url::serialize(u, true) + (u.fragment ? "#" + *u.fragment : "") != href) {
    broken("serializing without the fragment disagrees", href);
  }
  (void)u.origin();
}

// One of the URL API's setters (https://url.spec.whatwg.org/#urlutils-members), as a page would
// use it, followed by the href check. (One per input keeps a run cheap; the fuzzer varies it.)
void check_setter(const url::Url& original, std::string_view value, unsigned which) {
  const std::string text = url::replace_invalid_utf8(value);
  unsigned index = 0;
  const auto run = [&](url::State state, std::string_view input, auto&& prepare) {
    if (index++ != which % 8) return;
    url::Url u = original;
    if (!prepare(u)) return;
    if (url::basic_parse(input, nullptr, u, state)) check_href(u);
  };
  const auto always = [](url::Url&) { return true; };
  // protocol: the value followed by ":", from the scheme start state.
  run(url::State::kSchemeStart, text + ":", always);
  // host and hostname: not on a URL with an opaque path.
  const auto has_path_list = [](url::Url& u) { return !u.has_opaque_path; };
  run(url::State::kHost, text, has_path_list);
  run(url::State::kHostname, text, has_path_list);
  // port: not where a URL cannot have one; the empty string removes the port.
  run(url::State::kPort, text, [&](url::Url& u) {
    if (u.cannot_have_username_password_port() || text.empty()) return false;
    return true;
  });
  // pathname: not on an opaque path; the path is emptied first.
  run(url::State::kPathStart, text, [](url::Url& u) {
    if (u.has_opaque_path) return false;
    u.path.clear();
    return true;
  });
  // search and hash: a leading "?" or "#" is dropped; the component starts empty.
  std::string_view search = text;
  if (!search.empty() && search.front() == '?') search.remove_prefix(1);
  run(url::State::kQuery, search, [&](url::Url& u) {
    if (text.empty()) return false;
    u.query = std::string();
    return true;
  });
  std::string_view hash = text;
  if (!hash.empty() && hash.front() == '#') hash.remove_prefix(1);
  run(url::State::kFragment, hash, [&](url::Url& u) {
    if (text.empty()) return false;
    u.fragment = std::string();
    return true;
  });
}

void check_url(std::string_view input, const url::Url* base, std::string_view setter_value,
               unsigned which_setter) {
  const auto parsed = url::parse(input, base);
  if (!parsed) {
    if (parsed.error().reason.empty()) broken("failure without a reason", input);
    return;
  }
  check_href(*parsed);
  check_setter(*parsed, setter_value, which_setter);
}

void check_host(std::string_view input, bool is_opaque) {
  const auto host = url::parse_host(input, is_opaque);
  if (!host) return;
  const std::string serialized = url::serialize_host(*host);
  const auto again = url::parse_host(serialized, is_opaque);
  if (!again) broken("serialized host does not parse again", input, serialized);
  if (!(*again == *host)) broken("serialized host parses to another host", input, serialized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte also picks the setter and the state override to try.
  const unsigned selector = size == 0 ? 0 : data[0];
  check_url(bytes, nullptr, bytes, selector);
  check_host(bytes, false);
  check_host(bytes, true);

  const std::size_t line_break = bytes.find('\n');
  if (line_break != std::string_view::npos) {
    const std::string_view base_text = bytes.substr(0, line_break);
    const std::string_view input = bytes.substr(line_break + 1);
    const auto base = url::parse(base_text);
    if (base) check_url(input, &*base, input, selector / 8);
    // The standard's state machine also runs from a fresh record with any state override (as
    // the pattern matcher's canonicalization does): it must not break its own invariants.
    const auto state =
        static_cast<url::State>(selector % (static_cast<int>(url::State::kFragment) + 1));
    url::Url fresh;
    (void)url::basic_parse(input, base ? &*base : nullptr, fresh, state);
  }
  return 0;
}
