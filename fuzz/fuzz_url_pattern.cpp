// Fuzzes the URL pattern code: compiles arbitrary pattern text and matches an input against it.
//
// Input layout: one byte of option flags, then the pattern, "\n", and the URL to match (itself
// optionally followed by "\n" and a base URL). Flags: 1 ignore case, 2 host wildcards as labels,
// 4 open unspecified components, 8 compile relative to a base URL, 16 also compile the lines as
// a pattern init (protocol, hostname, pathname).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/url_pattern.hpp"

namespace {

using shell::urlpattern::Component;
using shell::urlpattern::kComponents;
using shell::urlpattern::UrlPattern;

// Longer inputs only make single runs slower; they find nothing that shorter ones do not.
constexpr size_t kMaxPattern = 256;
constexpr size_t kMaxUrl = 512;

std::string_view next_line(std::string_view& rest) {
  const size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

void check_match(const UrlPattern& pattern, std::string_view url,
                 std::optional<std::string_view> base) {
  const auto result = pattern.exec(url, base);
  if (pattern.test(url, base) != result.has_value()) std::abort();
  if (!result) return;
  for (Component c : kComponents) {
    for (const auto& group : (*result)[c].groups) {
      // A group's text is always a piece of the component it matched.
      if (group.value && (*result)[c].input.find(*group.value) == std::string::npos) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view pattern_text = next_line(rest);
  const std::string_view url = next_line(rest);
  const std::string_view base_line = next_line(rest);
  if (pattern_text.size() > kMaxPattern || url.size() > kMaxUrl || base_line.size() > kMaxUrl) {
    return 0;
  }
  const std::optional<std::string_view> base =
      base_line.empty() ? std::nullopt : std::optional<std::string_view>(base_line);

  shell::urlpattern::CompileOptions options;
  options.ignore_case = flags & 1;
  options.hostname_wildcard_is_labels = flags & 2;
  options.open_unspecified_components = flags & 4;
  const std::optional<std::string_view> pattern_base =
      (flags & 8) ? std::optional<std::string_view>("https://example.org/base/path?q#f")
                  : std::nullopt;

  auto pattern = UrlPattern::from_string(pattern_text, pattern_base, options);
  if (pattern.ok()) {
    check_match(*pattern, url, base);
    // The pattern text as an input too, and the components' own pattern strings.
    check_match(*pattern, pattern_text, std::nullopt);
    for (Component c : kComponents) (void)pattern->component_pattern(c).size();
  } else if (pattern.error().empty()) {
    std::abort();  // every failure carries a reason
  }

  if (flags & 16) {
    shell::urlpattern::Init init;
    init.protocol = std::string(pattern_text.substr(0, pattern_text.find(':')));
    init.hostname = std::string(url);
    init.pathname = std::string(base_line);
    auto from_init = UrlPattern::from_init(init, options);
    if (from_init.ok()) {
      shell::urlpattern::Init input;
      input.protocol = init.protocol;
      input.hostname = std::string(url);
      input.pathname = std::string(pattern_text);
      (void)from_init->exec(input);
      check_match(*from_init, url, std::nullopt);
    }
  }
  return 0;
}
