/*
 * Turns a policy description into two tables, permitted and denied, that map a command to the
 * grants under which the entry applies. AccessPolicy::resolve() indexes the catalogues by
 * qualified name, expands each rule's permissions into commands and files the rule's grants under
 * them; the first error abandons the whole policy. At call time PageContext::from_origin()
 * classifies the caller, and decide() looks for a grant that matches its labels and page. A
 * command found in neither table is refused.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/policy.hpp"
#include "shell/url.hpp"
#include "shell/url_pattern.hpp"

namespace shell::policy {
namespace {

std::string quoted(std::string_view text) {
  std::string out = "`";
  out.append(text);
  out.append("`");
  return out;
}

std::string qualified(const Catalogue& catalogue, std::string_view name) {
  if (catalogue.prefix.empty()) return std::string(name);
  return catalogue.prefix + ":" + std::string(name);
}

// A catalogue entry by qualified name.
struct Entry {
  // Kept so that a set's members can be qualified with the prefix of the catalogue that declares
  // the set. The pointers lead into the caller's catalogues, so an index must not outlive them.
  const Catalogue* catalogue = nullptr;
  const Permission* permission = nullptr;  // exactly one of permission and set
  const PermissionSet* set = nullptr;
};

using EntryIndex = std::map<std::string, Entry, std::less<>>;

Result<EntryIndex> index_catalogues(const std::vector<Catalogue>& catalogues) {
  EntryIndex index;
  for (const Catalogue& catalogue : catalogues) {
    for (const Permission& permission : catalogue.permissions) {
      if (!index
               .try_emplace(qualified(catalogue, permission.name),
                            Entry{&catalogue, &permission, nullptr})
               .second)
        return fail("duplicate permission name " + quoted(qualified(catalogue, permission.name)));
    }
    // Sets share one namespace with permissions: a set named like a permission of the same prefix
    // is a duplicate too.
    for (const PermissionSet& set : catalogue.sets) {
      if (!index.try_emplace(qualified(catalogue, set.name), Entry{&catalogue, nullptr, &set})
               .second)
        return fail("duplicate permission name " + quoted(qualified(catalogue, set.name)));
    }
  }
  return index;
}

// The commands a rule's permissions allow and deny, each once, in the order first named.
struct Expansion {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  std::set<std::string, std::less<>> seen_allowed;
  std::set<std::string, std::less<>> seen_denied;
  std::set<std::string, std::less<>> done;  // entries already expanded
};

// Walks depth first from `name` and adds the commands it reaches to `out`. `stack` holds the sets
// now open, outermost first. After a failure it is not unwound, so the caller must drop it, as
// resolve() does.
Result<void> expand(const EntryIndex& index, const std::string& name,
                    std::vector<std::string>& stack, Expansion& out) {
  // Two sets may share a member: the second visit ends here. A name is marked done only after all
  // its members, so a set still open is never mistaken for a finished one.
  if (out.done.count(name)) return {};
  // If a holds b and b holds a, the second visit to a finds the stack [a, b] and fails instead of
  // recursing without end.
  for (const std::string& open : stack) {
    if (open == name) return fail("permission sets form a cycle at " + quoted(name));
  }
  auto it = index.find(name);
  if (it == index.end()) return fail("unknown permission " + quoted(name));
  const Entry& entry = it->second;
  if (entry.permission) {
    for (const std::string& command : entry.permission->allow) {
      if (out.seen_allowed.insert(command).second) out.allowed.push_back(command);
    }
    for (const std::string& command : entry.permission->deny) {
      if (out.seen_denied.insert(command).second) out.denied.push_back(command);
    }
  } else {
    stack.push_back(name);
    for (const std::string& member : entry.set->members) {
      auto expanded = expand(index, qualified(*entry.catalogue, member), stack, out);
      if (!expanded) return expanded;
    }
    stack.pop_back();
  }
  out.done.insert(name);
  return {};
}

urlpattern::CompileOptions remote_pattern_options() {
  urlpattern::CompileOptions options;
  options.ignore_case = false;
  options.hostname_wildcard_is_labels = true;
  options.open_unspecified_components = true;
  return options;
}

// The grants one rule gives to each command it permits or denies.
Result<std::vector<Grant>> rule_grants(const AccessRule& rule) {
  std::vector<Grant> grants;
  if (rule.local_pages == LocalPages::kAdmitted) {
    grants.push_back({Grant::Page::kLocal, {}, rule.windows, rule.webviews, nullptr});
  }
  for (const std::string& pattern : rule.remote_pages) {
    auto compiled =
        urlpattern::UrlPattern::from_string(pattern, std::nullopt, remote_pattern_options());
    if (!compiled) {
      return fail("remote page pattern " + quoted(pattern) + ": " + compiled.error());
    }
    // The compiled pattern is shared because add_grants() copies each grant once per command; the
    // copies then point to one pattern.
    grants.push_back({Grant::Page::kRemote, pattern, rule.windows, rule.webviews,
                      std::make_shared<const urlpattern::UrlPattern>(std::move(*compiled))});
  }
  return grants;
}

void add_grants(GrantTable& table, const std::vector<std::string>& commands,
                const std::vector<Grant>& grants) {
  for (const std::string& command : commands) {
    // Rules add to a command's list and never replace what earlier rules put there. Three commands
    // and two grants append six entries.
    std::vector<Grant>& list = table[command];
    list.insert(list.end(), grants.begin(), grants.end());
  }
}

bool any_grant_matches(const GrantTable& table, std::string_view command,
                       std::string_view window_label, std::string_view webview_label,
                       const PageContext& page) {
  auto it = table.find(command);
  // Absence means "no" for either table: not denied in the one, not permitted in the other.
  if (it == table.end()) return false;
  for (const Grant& grant : it->second) {
    if (grant.matches(window_label, webview_label, page)) return true;
  }
  return false;
}

}  // namespace

Result<PageContext> PageContext::from_origin(std::string_view origin,
                                             std::string_view local_origin) {
  // Empty and opaque origins are turned away before the comparison with local_origin, so an empty
  // local_origin cannot make a call without an origin count as local.
  if (origin.empty()) return fail("the call carries no origin");
  if (origin == "null") return fail("the call comes from an opaque origin");
  if (origin == local_origin) return local();
  auto parsed = url::parse(origin);
  if (!parsed) return fail("the origin " + quoted(origin) + " is not a URL");
  // Remote patterns are tested against the parsed URL's href, not the text the caller passed.
  return remote(parsed->href());
}

bool Grant::matches(std::string_view window_label, std::string_view webview_label,
                    const PageContext& page_context) const {
  // One matching label is enough, be it the window's or the web view's; the two lists are not
  // required to agree.
  bool label_admitted = false;
  for (const std::string& pattern : windows) {
    if (label_matches(pattern, window_label)) label_admitted = true;
  }
  for (const std::string& pattern : webviews) {
    if (label_matches(pattern, webview_label)) label_admitted = true;
  }
  if (!label_admitted) return false;
  if (page == Page::kLocal) return page_context.is_local();
  // A remote grant without a compiled pattern matches nothing.
  return !page_context.is_local() && compiled && compiled->test(page_context.url());
}

// Tells whether at least one permitted command has a grant for this page. Denials are not
// consulted, so decide() may still refuse a particular command.
bool AccessPolicy::admits_page(std::string_view window_label, std::string_view webview_label,
                               const PageContext& page) const {
  for (const auto& [command, grants] : permitted_) {
    for (const Grant& grant : grants) {
      if (grant.matches(window_label, webview_label, page)) return true;
    }
  }
  return false;
}

std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command);
  text.append(" not allowed by ACL");
  return text;
}

// Pattern "a*c" on "abcc": the star first takes nothing, then "b" after a mismatch. The first "c"
// matches but leaves label text over, so the star takes "bc" and the last "c" completes the match.
// Going back to the latest star suffices, as an earlier one could gain nothing by taking more. An
// empty pattern matches only an empty label.
bool label_matches(std::string_view pattern, std::string_view label) {
  // Glob matching with `*` only: on a mismatch, let the last `*` take one more character.
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, star_label = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_label = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p, ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++star_label;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<AccessPolicy> AccessPolicy::resolve(const PolicyDescription& description) {
  auto index = index_catalogues(description.catalogues);
  if (!index) return fail(std::move(index).error());
  AccessPolicy policy;
  for (const AccessRule& rule : description.rules) {
    const std::string where = "access rule " + quoted(rule.identifier) + ": ";
    // Without a label pattern Grant::matches() could never hold, so such a rule is an error rather
    // than a silent no-op.
    if (rule.windows.empty() && rule.webviews.empty())
      return fail(where + "it names no window or web view");
    if (rule.local_pages == LocalPages::kRefused && rule.remote_pages.empty())
      return fail(where + "it admits no page");
    auto grants = rule_grants(rule);
    if (!grants) return fail(where + grants.error());
    // One expansion serves all permissions of a rule, so a command named by several gets the
    // rule's grants once. It starts afresh for the next rule, whose grants must be added even for
    // commands seen before.
    Expansion expansion;
    for (const std::string& name : rule.permissions) {
      std::vector<std::string> stack;
      auto expanded = expand(*index, name, stack, expansion);
      if (!expanded) return fail(where + expanded.error());
    }
    add_grants(policy.permitted_, expansion.allowed, *grants);
    add_grants(policy.denied_, expansion.denied, *grants);
  }
  return policy;
}

Result<void> AccessPolicy::decide(std::string_view command, std::string_view window_label,
                                  std::string_view webview_label, const PageContext& page) const {
  // A denial wins whatever the order of the rules. If one rule permits a command for windows "*"
  // and another denies it for "main" on the same pages, "main" is refused and "side" is allowed.
  if (!any_grant_matches(denied_, command, window_label, webview_label, page) &&
      any_grant_matches(permitted_, command, window_label, webview_label, page))
    return {};
  // The text is the same whether the command was denied or merely never permitted.
  return fail(refusal_text(command));
}

}  // namespace shell::policy
