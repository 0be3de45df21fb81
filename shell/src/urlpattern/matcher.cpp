#include "matcher.hpp"

#include <algorithm>

#include "unicode.hpp"

namespace shell::urlpattern::detail {

namespace {

struct Capture {
  bool defined = false;
  size_t begin = 0;
  size_t end = 0;
};

constexpr size_t kNone = static_cast<size_t>(-1);

}  // namespace

// The state of one match of one input.
class MatchRun {
 public:
  MatchRun(const ComponentMatcher& matcher, std::u32string input)
      : m_(matcher),
        input_(std::move(input)),
        n_(input_.size()),
        failed_((m_.units_.size() + 1) * (n_ + 1), false),
        captures_(m_.group_count_) {
    if (m_.ignore_case_) {
      folded_.reserve(n_);
      for (char32_t c : input_) folded_.push_back(fold_case(c));
    }
  }

  bool search(size_t unit_index, size_t i);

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

  // A lazily walked list of the places where a group's expression can end: from `next` to
  // `last` (both included) in the walk's direction, the positions known dead skipped.
  struct Ends {
    size_t start = 0;
    size_t next = 0;
    size_t last = 0;
    bool ascending = true;
    bool labels = false;
    bool done = false;
  };
  Ends expression_ends(const ComponentMatcher::Unit& unit, size_t p);
  // The next end of `unit_index`'s expression, or nullopt. With `kill_non_ends`, a place that
  // can end labels for no start at all is marked dead as it is passed (only for a part whose
  // dead positions are ends, not loop positions).
  std::optional<size_t> next_end(size_t unit_index, Ends& ends, bool kill_non_ends);

  // Per part, the positions 0..n known to lead nowhere: for a group, the ends from which the
  // rest failed; for a repeated group, the loop positions from which the loop failed; for a
  // repeated fixed text, the places after its copies from which the rest failed. A walk over
  // them goes in one direction with the part's step (one position; a repeated text's length,
  // downwards), and `alive(p)` is the first position from `p` on that is not dead, found by
  // following links with path halving, so that passing many dead positions costs next to
  // nothing. A link of 0 is a live position, 1 a dead one with nothing beyond it, t + 2 a dead
  // one whose walk goes on at t.
  size_t* dead_links(size_t unit_index) {
    if (dead_.empty()) dead_.assign(m_.units_.size() * (n_ + 1), 0);
    return dead_.data() + unit_index * (n_ + 1);
  }
  bool dead(size_t unit_index, size_t p) { return dead_links(unit_index)[p] != 0; }
  size_t alive(size_t unit_index, size_t p) {
    size_t* link = dead_links(unit_index);
    while (p != kNone && link[p] != 0) {
      const size_t q = link[p] == 1 ? kNone : link[p] - 2;
      if (q != kNone && link[q] != 0) link[p] = link[q];
      p = link[p] == 1 ? kNone : link[p] - 2;
    }
    return p;
  }
  void kill(size_t unit_index, size_t p) {
    const ComponentMatcher::Unit& unit = m_.units_[unit_index];
    size_t* link = dead_links(unit_index);
    if (unit.walk_ascending) {
      link[p] = p + unit.walk_step <= n_ ? p + unit.walk_step + 2 : 1;
    } else {
      link[p] = p >= unit.walk_step ? p - unit.walk_step + 2 : 1;
    }
  }

  // Where a run that may not hold `stop` ends from each position: the first position at or
  // after p where stop(c) holds, or n; computed once, from the end.
  template <typename Stop>
  static void fill_run_ends(const std::u32string& input, std::vector<size_t>& ends, Stop stop) {
    const size_t n = input.size();
    ends.resize(n + 1);
    ends[n] = n;
    for (size_t p = n; p-- > 0;) ends[p] = stop(input[p]) ? p : ends[p + 1];
  }
  size_t segment_limit(size_t p) {
    if (!m_.has_delimiter_) return n_;
    if (segment_ends_.empty()) {
      fill_run_ends(input_, segment_ends_, [&](char32_t c) { return c == m_.delimiter_; });
    }
    return segment_ends_[p];
  }
  size_t line_limit(size_t p) {
    if (line_ends_.empty()) fill_run_ends(input_, line_ends_, is_line_terminator);
    return line_ends_[p];
  }
  // The largest end that labels starting at `begin` may have without holding an empty label
  // inside ("..", whose second dot is at the position returned, or n when there is none).
  size_t labels_limit(size_t begin) {
    if (empty_label_.empty()) {
      empty_label_.resize(n_ + 1);
      empty_label_[n_] = n_;
      for (size_t k = n_; k-- > 0;) {
        empty_label_[k] =
            k > 0 && input_[k] == U'.' && input_[k - 1] == U'.' ? k : empty_label_[k + 1];
      }
    }
    return begin + 1 <= n_ ? empty_label_[begin + 1] : n_;
  }
  // Whether labels may start at `begin` (after a dot or at the start, not at a dot).
  bool labels_may_start(size_t begin) const {
    return begin < n_ && (begin == 0 || input_[begin - 1] == U'.') && input_[begin] != U'.';
  }
  // Whether labels may end at `end` (at a dot or at the end, not after a dot); with a start
  // allowed by labels_may_start and an end in (start, labels_limit(start)], [start, end) is
  // one or more whole, non-empty labels.
  bool labels_may_end(size_t end) const {
    return end > 0 && (end == n_ || input_[end] == U'.') && input_[end - 1] != U'.';
  }

  // How many copies of the unit's fixed text follow one another from `i` (remembered).
  size_t copies_at(size_t unit_index, size_t i);

  bool try_unit(size_t unit_index, size_t i);

  bool search_repeat(size_t unit_index, size_t i);

  const ComponentMatcher& m_;
  std::u32string input_;
  std::u32string folded_;
  size_t n_;
  std::vector<bool> failed_;    // (unit, position) from which the rest failed
  std::vector<size_t> dead_;    // units x (n + 1) links, see dead_links
  std::vector<size_t> copies_;  // units x (n + 1): copies_at + 1, 0 while unknown
  std::vector<size_t> segment_ends_;
  std::vector<size_t> line_ends_;
  std::vector<size_t> empty_label_;
  std::vector<Capture> captures_;
};

// The places where the group's own expression can end when it starts at `p`, in the order the
// regular expression tries them.
MatchRun::Ends MatchRun::expression_ends(const ComponentMatcher::Unit& unit, size_t p) {
  Ends ends;
  ends.start = p;
  if (unit.type == PartType::kSegmentWildcard) {
    // "[^<delimiter>]+?": lazy, so the shortest first; never crosses the delimiter.
    const size_t limit = p < n_ ? segment_limit(p) : n_;
    ends.ascending = true;
    ends.next = p + 1;
    ends.last = limit;
    ends.done = limit == p;
    return ends;
  }
  // ".*": greedy, so the longest first; "." stops at line terminators.
  size_t limit = p < n_ ? line_limit(p) : n_;
  ends.ascending = false;
  ends.labels = m_.wildcard_is_labels_;
  if (ends.labels) {
    // One or more whole labels: none from a place where no label starts, and never past an
    // empty label.
    if (!labels_may_start(p)) {
      ends.done = true;
      return ends;
    }
    limit = std::min(limit, labels_limit(p));
  }
  ends.next = limit;
  ends.last = p;
  return ends;
}

std::optional<size_t> MatchRun::next_end(size_t unit_index, Ends& ends, bool kill_non_ends) {
  while (!ends.done) {
    const size_t j = alive(unit_index, ends.next);
    if (j == kNone || (ends.ascending ? j > ends.last : j < ends.last)) {
      ends.done = true;
      break;
    }
    if (j == ends.last) {
      ends.done = true;
    } else {
      ends.next = ends.ascending ? j + 1 : j - 1;
    }
    if (ends.labels) {
      if (j == ends.start) continue;  // labels are never empty
      if (!labels_may_end(j)) {
        if (kill_non_ends) kill(unit_index, j);
        continue;
      }
    }
    return j;
  }
  return std::nullopt;
}

size_t MatchRun::copies_at(size_t unit_index, size_t i) {
  const std::u32string& text = m_.units_[unit_index].value;
  if (copies_.empty()) copies_.assign(m_.units_.size() * (n_ + 1), 0);
  size_t* known = copies_.data() + unit_index * (n_ + 1);
  // Walk forward to the first copy already counted (or the first place without one), then
  // count back.
  size_t p = i;
  while (p <= n_ && known[p] == 0 && literal_at(p, text)) p += text.size();
  size_t count = p <= n_ && known[p] != 0 ? known[p] - 1 : 0;
  if (p <= n_ && known[p] == 0) known[p] = 1;
  while (p != i) {
    p -= text.size();
    known[p] = ++count + 1;
  }
  return count;
}

// The repeated groups, "((?:<expression>)*)" and "((?:<expression>)+)", and with a prefix or
// suffix "(?:<prefix>((?:<expression>)(?:<suffix><prefix>(?:<expression>))*)<suffix>)" (and a
// final "?" for zero or more). These are searched together with what follows them, as the
// regular expression does: at each loop position the greedy loop first tries one more iteration
// (each of which must consume something: ECMAScript's empty check), then leaving the loop. A loop
// position from which all of that failed fails whenever it is reached again (what follows
// depends only on the position): it is marked dead and skipped, so every loop position is
// explored once per match and passed over at next to no cost after. An explicit stack keeps long
// inputs off the call stack.
bool MatchRun::search_repeat(size_t unit_index, size_t i) {
  const ComponentMatcher::Unit& unit = m_.units_[unit_index];
  Capture& capture = captures_[static_cast<size_t>(unit.group)];
  const bool has_affixes = !unit.prefix.empty() || !unit.suffix.empty();
  const bool may_be_absent = unit.modifier == PartModifier::kZeroOrMore;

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
  } else if (!dead(unit_index, i)) {
    // Zero iterations are allowed: `i` itself is the first loop position.
    stack.push_back({i, iteration_ends(i), false});
  }

  while (!stack.empty()) {
    Frame& top = stack.back();
    if (std::optional<size_t> e = next_end(unit_index, top.ends, false)) {
      if (!top.root && !has_affixes && *e == top.q) continue;  // an empty iteration
      Frame child{*e, iteration_ends(*e), false};
      stack.push_back(child);
      continue;
    }
    if (!top.root) {
      // No further iteration from here succeeded: leave the loop.
      const size_t q = top.q;
      if (literal_at(q, unit.suffix)) {
        capture = Capture{true, capture_begin, q};
        if (search(unit_index + 1, q + unit.suffix.size())) return true;
      }
      kill(unit_index, q);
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
    // Greedy repetition of non-empty text: as many copies as possible first, each place where
    // the rest failed marked dead and passed over when another start comes to it.
    const size_t least = unit.modifier == PartModifier::kOneOrMore ? 1 : 0;
    if (len == 0) return least == 0 && search(next, i);
    const size_t lowest = i + least * len;
    for (size_t x = alive(unit_index, i + copies_at(unit_index, i) * len);
         x != kNone && x >= lowest; x = alive(unit_index, x)) {
      if (search(next, x)) return true;
      kill(unit_index, x);
    }
    return false;
  }

  if (unit.modifier == PartModifier::kZeroOrMore || unit.modifier == PartModifier::kOneOrMore) {
    return search_repeat(unit_index, i);
  }

  // What follows an end depends only on the end: one from which it failed is marked dead and
  // passed over when the expression, started elsewhere, reaches it again.
  Capture& capture = captures_[static_cast<size_t>(unit.group)];
  const bool optional = unit.modifier == PartModifier::kOptional;
  if (unit.prefix.empty() && unit.suffix.empty()) {
    // "(<expression>)" and "(<expression>)?" (greedy; an empty iteration fails the empty check).
    for (Ends ends = expression_ends(unit, i); auto e = next_end(unit_index, ends, true);) {
      if (optional && *e == i) continue;
      capture = Capture{true, i, *e};
      if (search(next, *e)) return true;
      kill(unit_index, *e);
    }
  } else if (literal_at(i, unit.prefix)) {
    // "(?:<prefix>(<expression>)<suffix>)" and the same with "?".
    const size_t p = i + unit.prefix.size();
    for (Ends ends = expression_ends(unit, p); auto e = next_end(unit_index, ends, true);) {
      if (literal_at(*e, unit.suffix)) {
        capture = Capture{true, p, *e};
        if (search(next, *e + unit.suffix.size())) return true;
      }
      kill(unit_index, *e);
    }
  }
  capture = Capture{};
  return optional && search(next, i);
}

ComponentMatcher::ComponentMatcher(const std::vector<Part>& parts, const Options& options,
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
  for (const Part& part : parts) {
    Unit unit;
    unit.type = part.type;
    unit.modifier = part.modifier;
    unit.value = prepare(part.value);
    unit.prefix = prepare(part.prefix);
    unit.suffix = prepare(part.suffix);
    if (part.type != PartType::kFixedText) unit.group = static_cast<int>(group_count_++);
    // A lazy segment wildcard tries its ends upwards, everything else downwards.
    unit.walk_ascending = part.type == PartType::kSegmentWildcard;
    unit.walk_step = part.type == PartType::kFixedText ? std::max<size_t>(unit.value.size(), 1) : 1;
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
