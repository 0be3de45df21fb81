// Compiling one component pattern string into its normalised pattern string, group names and
// matcher. https://urlpattern.spec.whatwg.org/#compile-a-component
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "matcher.hpp"
#include "parts.hpp"
#include "shell/result.hpp"

namespace shell::urlpattern::detail {

// The error text of a component with a custom regular-expression group; the caller names the
// whole pattern after it.
inline constexpr std::string_view kRegexpGroupsUnsupported =
    "custom regular-expression groups are not supported";

// https://urlpattern.spec.whatwg.org/#component
struct CompiledComponent {
  std::string pattern_string;
  std::vector<std::string> group_name_list;
  ComponentMatcher matcher;
};

// https://urlpattern.spec.whatwg.org/#compile-a-component
// With `wildcard_is_labels`, full wildcards stand for whole DNS labels (host names only).
shell::Result<CompiledComponent> compile_component(std::string_view input,
                                                   const EncodingCallback& encoding_callback,
                                                   const Options& options,
                                                   bool wildcard_is_labels = false);

// The protocol component, as both the constructor-string parser and `create` compile it.
shell::Result<CompiledComponent> compile_protocol_component(std::string_view input);

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const CompiledComponent& protocol_component);

}  // namespace shell::urlpattern::detail
