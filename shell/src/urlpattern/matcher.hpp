// Matching one component string against a compiled part list.
//
// The standard describes matching by turning the part list into an ECMAScript regular
// expression (https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list)
// and running it. Without custom regular-expression groups every part has one of a few fixed
// shapes, so this matcher walks the parts directly: for each part it lists the places where the
// part can end, in the order in which the backtracking regular expression would try them, and
// searches the parts in sequence. The first complete match is the one the regular expression
// finds, so the groups come out the same. A part that fails from a given position fails there
// whatever came before it (no back-references), and so does what follows a part from a given
// end: both are remembered, and a part's walk over its ends passes over those already known to
// fail at next to no cost, which bounds the work by about parts x positions (not parts x
// positions squared, as a walk over every end from every start would be).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parts.hpp"

namespace shell::urlpattern::detail {

class ComponentMatcher {
 public:
  // `parts` holds no kRegexp part. With `wildcard_is_labels`, a full wildcard stands for one or
  // more whole, non-empty DNS labels (used for host names by the access policy).
  ComponentMatcher(const std::vector<Part>& parts, const Options& options, bool wildcard_is_labels);
  ComponentMatcher() = default;  // matches only the empty string

  // The values of the groups in part-list order (nullopt for a group that did not take part), or
  // nullopt when the whole of `input` does not match.
  std::optional<std::vector<std::optional<std::string>>> match(std::string_view input) const;

 private:
  struct Unit {
    PartType type;
    PartModifier modifier;
    std::u32string value;   // fixed text (case-folded when ignoring case)
    std::u32string prefix;  // likewise
    std::u32string suffix;  // likewise
    int group = -1;         // index among the groups, -1 for fixed text
    // How a match walks the places where the part can end (see MatchRun::dead_links).
    bool walk_ascending = false;
    size_t walk_step = 1;
  };

  std::vector<Unit> units_;
  size_t group_count_ = 0;
  char32_t delimiter_ = 0;  // 0: none
  bool has_delimiter_ = false;
  bool ignore_case_ = false;
  bool wildcard_is_labels_ = false;

  friend class MatchRun;
};

}  // namespace shell::urlpattern::detail
