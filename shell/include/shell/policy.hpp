// The access policy: which pages, in which windows, may call which commands.
//
// An application describes its policy as data: permission catalogues (each permission allows or
// denies a list of commands; named sets group permissions) and access rules (which windows and
// pages get which permissions). The description is resolved once, before the event loop runs,
// into a table from command name to grants; each page call is then decided against that table.
// Nothing changes the resolved policy afterwards.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::urlpattern {
class UrlPattern;
}

namespace shell::policy {

// ---- Description -----------------------------------------------------------------------------

// One permission of a catalogue: the commands it allows and the commands it denies. Permissions
// carry no scope.
struct Permission {
  std::string name;                // unique within its catalogue, e.g. "allow-tts-speak"
  std::vector<std::string> allow;  // command names, matched byte for byte
  std::vector<std::string> deny;
};

// A named group of permissions (or of other sets) of the same catalogue.
struct PermissionSet {
  std::string name;                  // e.g. "default"
  std::vector<std::string> members;  // names of permissions or sets of this catalogue
};

// A catalogue of permissions. Rules refer to its entries by qualified name: the bare name when
// `prefix` is empty (the application's own catalogue), otherwise "<prefix>:<name>".
struct Catalogue {
  std::string prefix;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

enum class LocalPages { kRefused, kAdmitted };

// One access rule: pages of the listed kinds, shown in windows (or web views) whose labels match
// the listed patterns, get the listed permissions.
struct AccessRule {
  std::string identifier;
  // Label patterns. `*` stands for any run of characters (also none); every other character
  // stands for itself, so a pattern without `*` matches only that exact label.
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  LocalPages local_pages = LocalPages::kRefused;
  // URL patterns of admitted remote pages, e.g. "https://panel.example.org". They are compiled
  // case-sensitively, with a `*` in front of a domain standing for one or more whole labels.
  // A pattern that leaves the path, query or fragment unsaid matches every path, query and
  // fragment. Patterns with custom regular-expression groups are refused.
  std::vector<std::string> remote_pages;
  // Qualified names of permissions or sets.
  std::vector<std::string> permissions;
};

struct PolicyDescription {
  std::vector<Catalogue> catalogues;
  std::vector<AccessRule> rules;
};

// ---- The shell's own catalogue ---------------------------------------------------------------

// Prefix of the shell's catalogue of built-in commands ("<interface>.<operation>").
inline constexpr std::string_view kBuiltinPrefix = "shell";
// The combined default set over every built-in interface.
inline constexpr std::string_view kBuiltinDefaultSet = "shell:default";

// The shell's catalogue: for every built-in command "<interface>.<operation>" the permissions
// "allow-<interface>-<operation>" and "deny-<interface>-<operation>" (underscores of the operation
// as hyphens), one set "<interface>-default" per interface, and the combined set "default".
Catalogue builtin_catalogue();

// Every built-in command name the catalogue declares, in catalogue order.
std::vector<std::string> builtin_commands();

// A command's name as permission names write it: each underscore a hyphen ("tts_speak" gives
// "tts-speak", for the permissions "allow-tts-speak" and "deny-tts-speak").
std::string hyphenated(std::string_view name);

// ---- Resolved form ---------------------------------------------------------------------------

// What a page is, as the policy sees it.
class PageContext {
 public:
  // A page the shell serves from the application's embedded assets.
  static PageContext local() { return PageContext(Kind::kLocal, {}); }
  // Any other page, by its URL (for a call, the serialized origin of the calling frame is
  // enough: the remote patterns decide on scheme, host and port).
  static PageContext remote(std::string url) { return PageContext(Kind::kRemote, std::move(url)); }

  // The context of a call from the `Origin` request header that the web engine set for the
  // calling frame. `local_origin` is the origin of the shell's embedded-asset scheme. An empty
  // header or an opaque origin ("null": sandboxed frames, data: documents) has no context and
  // is an error; so is a header that is not a URL.
  static Result<PageContext> from_origin(std::string_view origin, std::string_view local_origin);

  bool is_local() const { return kind_ == Kind::kLocal; }
  const std::string& url() const { return url_; }

 private:
  enum class Kind { kLocal, kRemote };
  PageContext(Kind kind, std::string url) : kind_(kind), url_(std::move(url)) {}
  Kind kind_;
  std::string url_;
};

// One way a command may be called: from pages of one context, in windows or web views whose
// labels match one of the patterns. Grants carry no scope.
struct Grant {
  enum class Page { kLocal, kRemote };
  Page page = Page::kLocal;
  std::string url_pattern;  // the pattern's source text, for remote grants
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::shared_ptr<const urlpattern::UrlPattern> compiled;  // remote grants only; shared

  bool matches(std::string_view window_label, std::string_view webview_label,
               const PageContext& page_context) const;
};

using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;

// The refusal every page sees: "Command <name> not allowed by ACL".
std::string refusal_text(std::string_view command);

// Whether `label` matches the label pattern (see AccessRule::windows).
bool label_matches(std::string_view pattern, std::string_view label);

class AccessPolicy {
 public:
  // Resolves catalogues and rules into the grant tables. Fails with a description of the first
  // configuration error: an unknown or duplicate permission name, a cycle of sets, a URL pattern
  // that does not compile or uses a custom regular-expression group, a rule without windows or
  // web views.
  static Result<AccessPolicy> resolve(const PolicyDescription& description);

  // Permitted when no grant of the denied table matches and at least one grant of the permitted
  // table matches: the window label (or the web-view label) matches one of its patterns and the
  // page context matches its page. Otherwise the refusal text. Names are matched byte for byte.
  Result<void> decide(std::string_view command, std::string_view window_label,
                      std::string_view webview_label, const PageContext& page) const;

  // Whether any grant of the permitted table admits `page` in the window (or web view) with
  // these labels, whatever command it is for: the pages the policy gives rights to at all.
  bool admits_page(std::string_view window_label, std::string_view webview_label,
                   const PageContext& page) const;

  const GrantTable& permitted() const { return permitted_; }
  const GrantTable& denied() const { return denied_; }

 private:
  AccessPolicy() = default;
  GrantTable permitted_;
  GrantTable denied_;
};

}  // namespace shell::policy
