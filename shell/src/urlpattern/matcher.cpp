#include "matcher.hpp"

#include "unicode.hpp"

namespace shell::urlpattern::detail {

namespace {

struct Capture {
  bool defined = false;
  size_t begin = 0;
  size_t end = 0;
};

}  // namespace

// The state of one match of one input.
class MatchRun {
 public:
  MatchRun(const ComponentMatcher& matcher, std::u32string input)
      : m_(matcher),
        input_(std::move(input)),
        n_(input_.size()),
        failed_((m_.units_.size() + 1) * (n_ + 1), false),
        loop_failed_(m_.units_.size()),
        captures_(m_.group_count_) {
    if (m_.ignore_case_) {
      folded_.reserve(n_);
      for (char32_t c : input_) folded_.push_back(fold_case(c));
    }
  }

  bool search(size_t unit_index, size_t position);

  std::vector<std::optional<std::string>> groups() const {
    std::vector<std::optional<std::string>> out;
    out.reserve(captures_.size());
    for (const Capture& c : captures_) {
      if (!c.defined) {
        out.emplace_back(std::nullopt);
      } else {
        out.emplace_back(to_utf8(std::u32string_view(input_).substr(c.begin, c.end - c.begin)));
      }
    }
    return out;
  }

 private:
  // Whether `text` occurs at `position`, compared as the regular expression would (case-folded
  // when ignoring case; the unit texts are folded already).
  bool literal_at(size_t position, const std::u32string& text) const {
    if (position > n_ || n_ - position < text.size()) return false;
    const std::u32string& subject = m_.ignore_case_ ? folded_ : input_;
    return subject.compare(position, text.size(), text) == 0;
  }

  // A lazily walked list of the places where a group's expression can end.
  struct Ends {
    size_t start = 0;
    size_t next = 0;
    size_t last = 0;
    bool ascending = true;
    bool labels = false;
    bool done = false;
  };
  Ends expression_ends(const ComponentMatcher::Unit& unit, size_t p) const;
  std::optional<size_t> next_end(Ends& ends) const;

  // Whether [begin, end) is one or more whole, non-empty labels.
  bool is_whole_labels(size_t begin, size_t end) const {
    if (begin >= end) return false;
    if (begin > 0 && input_[begin - 1] != U'.') return false;
    if (end < n_ && input_[end] != U'.') return false;
    if (input_[begin] == U'.' || input_[end - 1] == U'.') return false;
    for (size_t i = begin + 1; i < end; ++i) {
      if (input_[i] == U'.' && input_[i - 1] == U'.') return false;
    }
    return true;
  }

  bool try_unit(size_t unit_index, size_t i);

  bool search_repeat(size_t unit_index, size_t i);

  const ComponentMatcher& m_;
  std::u32string input_;
  std::u32string folded_;
  size_t n_;
  std::vector<bool> failed_;                    // (unit, position) from which the rest failed
  std::vector<std::vector<bool>> loop_failed_;  // per repeated unit: loop positions that failed
  std::vector<Capture> captures_;
};

// The places where the group's own expression can end when it starts at `p`, in the order the
// regular expression tries them.
MatchRun::Ends MatchRun::expression_ends(const ComponentMatcher::Unit& unit, size_t p) const {
  Ends ends;
  ends.start = p;
  if (unit.type == PartType::kSegmentWildcard) {
    // "[^<delimiter>]+?": lazy, so the shortest first; never crosses the delimiter.
    size_t limit = p;
    while (limit < n_ && !(m_.has_delimiter_ && input_[limit] == m_.delimiter_)) ++limit;
    ends.ascending = true;
    ends.next = p + 1;
    ends.last = limit;
    ends.done = limit == p;
    return ends;
  }
  // ".*": greedy, so the longest first; "." stops at line terminators.
  size_t limit = p;
  while (limit < n_ && !is_line_terminator(input_[limit])) ++limit;
  ends.ascending = false;
  ends.next = limit;
  ends.last = p;
  ends.labels = m_.wildcard_is_labels_;
  return ends;
}

std::optional<size_t> MatchRun::next_end(Ends& ends) const {
  while (!ends.done) {
    const size_t j = ends.next;
    if (j == ends.last) {
      ends.done = true;
    } else if (ends.ascending) {
      ++ends.next;
    } else {
      --ends.next;
    }
    if (ends.labels && !is_whole_labels(ends.start, j)) continue;
    return j;
  }
  return std::nullopt;
}

// The repeated groups, "((?:<expression>)*)" and "((?:<expression>)+)", and with a prefix or
// suffix "(?:<prefix>((?:<expression>)(?:<suffix><prefix>(?:<expression>))*)<suffix>)" (and a
// final "?" for zero or more). These are searched together with what follows them, as the
// regular expression does: at each loop position the greedy loop first tries one more iteration
// (each of which must consume something: ECMAScript's empty check), then leaving the loop. A loop
// position from which all of that failed fails whenever it is reached again (what follows
// depends only on the position), so every loop position is explored once per match. An explicit
// stack keeps long inputs off the call stack.
bool MatchRun::search_repeat(size_t unit_index, size_t i) {
  const ComponentMatcher::Unit& unit = m_.units_[unit_index];
  Capture& capture = captures_[static_cast<size_t>(unit.group)];
  const bool has_affixes = !unit.prefix.empty() || !unit.suffix.empty();
  const bool may_be_absent = unit.modifier == PartModifier::kZeroOrMore;
  std::vector<bool>& loop_failed = loop_failed_[unit_index];
  if (loop_failed.empty()) loop_failed.assign(n_ + 1, false);

  // Where the capture starts, and where the loop's first position comes from.
  size_t capture_begin = i;
  struct Frame {
    size_t q;   // a loop position: where the last expression ended
    Ends ends;  // where the next iteration's expression can end
    bool root;  // the first, mandatory expression (or the start of a "*" loop)
  };
  std::vector<Frame> stack;
  auto iteration_ends = [&](size_t q) {
    Ends ends;
    ends.done = true;
    if (!has_affixes) return expression_ends(unit, q);
    if (literal_at(q, unit.suffix) && literal_at(q + unit.suffix.size(), unit.prefix)) {
      ends = expression_ends(unit, q + unit.suffix.size() + unit.prefix.size());
    }
    return ends;
  };
  if (has_affixes) {
    if (literal_at(i, unit.prefix)) {
      capture_begin = i + unit.prefix.size();
      stack.push_back({capture_begin, expression_ends(unit, capture_begin), true});
    }
  } else if (unit.modifier == PartModifier::kOneOrMore) {
    // The first iteration is not subject to the empty check.
    stack.push_back({i, expression_ends(unit, i), true});
  } else if (!loop_failed[i]) {
    // Zero iterations are allowed: `i` itself is the first loop position.
    stack.push_back({i, iteration_ends(i), false});
  }

  while (!stack.empty()) {
    Frame& top = stack.back();
    if (std::optional<size_t> e = next_end(top.ends)) {
      if (!top.root && !has_affixes && *e == top.q) continue;  // an empty iteration
      if (loop_failed[*e]) continue;
      Frame child{*e, iteration_ends(*e), false};
      stack.push_back(std::move(child));
      continue;
    }
    if (!top.root) {
      // No further iteration from here succeeded: leave the loop.
      const size_t q = top.q;
      if (literal_at(q, unit.suffix)) {
        capture = Capture{true, capture_begin, q};
        if (search(unit_index + 1, q + unit.suffix.size())) return true;
      }
      loop_failed[q] = true;
    }
    stack.pop_back();
  }
  if (may_be_absent && has_affixes) {
    capture = Capture{};
    if (search(unit_index + 1, i)) return true;
  }
  capture = Capture{};
  return false;
}

// Tries the ways the unit can match at `i` in the order the regular expression tries them, each
// followed by the rest of the parts.
bool MatchRun::search(size_t unit_index, size_t i) {
  if (unit_index == m_.units_.size()) return i == n_;
  const size_t slot = unit_index * (n_ + 1) + i;
  if (failed_[slot]) return false;
  if (try_unit(unit_index, i)) return true;
  failed_[slot] = true;
  return false;
}

bool MatchRun::try_unit(size_t unit_index, size_t i) {
  const ComponentMatcher::Unit& unit = m_.units_[unit_index];
  const size_t next = unit_index + 1;

  // Fixed text: "<text>" or "(?:<text>)<modifier>".
  if (unit.type == PartType::kFixedText) {
    const size_t len = unit.value.size();
    if (unit.modifier == PartModifier::kNone || unit.modifier == PartModifier::kOptional) {
      if (literal_at(i, unit.value) && search(next, i + len)) return true;
      return unit.modifier == PartModifier::kOptional && search(next, i);
    }
    // Greedy repetition of non-empty text: as many copies as possible first.
    size_t copies = 0;
    while (len > 0 && literal_at(i + copies * len, unit.value)) ++copies;
    const size_t least = unit.modifier == PartModifier::kOneOrMore ? 1 : 0;
    for (size_t k = copies + 1; k-- > least;) {
      if (search(next, i + k * len)) return true;
    }
    return false;
  }

  if (unit.modifier == PartModifier::kZeroOrMore || unit.modifier == PartModifier::kOneOrMore) {
    return search_repeat(unit_index, i);
  }

  Capture& capture = captures_[static_cast<size_t>(unit.group)];
  const bool optional = unit.modifier == PartModifier::kOptional;
  if (unit.prefix.empty() && unit.suffix.empty()) {
    // "(<expression>)" and "(<expression>)?" (greedy; an empty iteration fails the empty check).
    for (Ends ends = expression_ends(unit, i); auto e = next_end(ends);) {
      if (optional && *e == i) continue;
      capture = Capture{true, i, *e};
      if (search(next, *e)) return true;
    }
  } else if (literal_at(i, unit.prefix)) {
    // "(?:<prefix>(<expression>)<suffix>)" and the same with "?".
    const size_t p = i + unit.prefix.size();
    for (Ends ends = expression_ends(unit, p); auto e = next_end(ends);) {
      if (!literal_at(*e, unit.suffix)) continue;
      capture = Capture{true, p, *e};
      if (search(next, *e + unit.suffix.size())) return true;
    }
  }
  capture = Capture{};
  return optional && search(next, i);
}

ComponentMatcher::ComponentMatcher(std::vector<Part> parts, const Options& options,
                                   bool wildcard_is_labels)
    : ignore_case_(options.ignore_case), wildcard_is_labels_(wildcard_is_labels) {
  const std::u32string delimiter = to_code_points(options.delimiter_code_point);
  if (!delimiter.empty()) {
    has_delimiter_ = true;
    delimiter_ = delimiter.front();
  }
  auto prepare = [&](const std::string& text) {
    std::u32string cps = to_code_points(text);
    if (ignore_case_) {
      for (char32_t& c : cps) c = fold_case(c);
    }
    return cps;
  };
  for (Part& part : parts) {
    Unit unit;
    unit.type = part.type;
    unit.modifier = part.modifier;
    unit.value = prepare(part.value);
    unit.prefix = prepare(part.prefix);
    unit.suffix = prepare(part.suffix);
    if (part.type != PartType::kFixedText) unit.group = static_cast<int>(group_count_++);
    units_.push_back(std::move(unit));
  }
}

std::optional<std::vector<std::optional<std::string>>> ComponentMatcher::match(
    std::string_view input) const {
  MatchRun run(*this, to_code_points(input));
  if (!run.search(0, 0)) return std::nullopt;
  return run.groups();
}

}  // namespace shell::urlpattern::detail
