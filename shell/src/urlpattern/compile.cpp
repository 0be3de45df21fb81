#include "compile.hpp"

#include "canonicalize.hpp"

namespace shell::urlpattern::detail {

// https://urlpattern.spec.whatwg.org/#compile-a-component
shell::Result<CompiledComponent> compile_component(std::string_view input,
                                                   const EncodingCallback& encoding_callback,
                                                   const Options& options,
                                                   bool wildcard_is_labels) {
  // 1. Let part list be the result of running parse a pattern string.
  auto part_list = parse_pattern_string(input, options, encoding_callback);
  if (!part_list) return shell::fail(part_list.error());
  // 2-6. The regular expression and its name list.
  // NOTE: instead of building an ECMAScript regular expression the matcher walks the part list
  // (see matcher.hpp). Custom regular expressions would need a full ECMAScript engine, so a
  // part list with a regexp part is refused here, where the standard would compile it.
  std::vector<std::string> name_list;
  for (const Part& part : *part_list) {
    if (part.type == PartType::kRegexp) return shell::fail(std::string(kRegexpGroupsUnsupported));
    if (part.type != PartType::kFixedText) name_list.push_back(part.name);
  }
  // 7. Let pattern string be the result of running generate a pattern string.
  std::string pattern_string = generate_pattern_string(*part_list, options);
  // 8-10. Return the component.
  return CompiledComponent{std::move(pattern_string), std::move(name_list),
                           ComponentMatcher(*part_list, options, wildcard_is_labels)};
}

shell::Result<CompiledComponent> compile_protocol_component(std::string_view input) {
  return compile_component(input, canonicalize_protocol, default_options());
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const CompiledComponent& protocol_component) {
  // 1. Let special scheme list be a list populated with all of the special schemes.
  static constexpr std::string_view kSpecialSchemes[] = {"ftp",   "file", "http",
                                                         "https", "ws",   "wss"};
  // 2. For each scheme of special scheme list: if it matches, return true.
  for (std::string_view scheme : kSpecialSchemes) {
    if (protocol_component.matcher.match(scheme)) return true;
  }
  // 3. Return false.
  return false;
}

}  // namespace shell::urlpattern::detail
