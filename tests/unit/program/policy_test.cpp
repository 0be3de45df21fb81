// The access policy: the engine's resolution and decision, and the program's own policy.
#include "shell/policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "config/access_policy.hpp"

namespace vimel {
namespace {

namespace policy = shell::policy;
using policy::AccessPolicy;
using policy::PageContext;

// The order matches the catalogue's, where each command has an allow entry followed by a deny
// entry. A new command belongs here too, or the table test below fails on the difference.
const std::vector<std::string> kProgramCommands = {
    "tts_available",      "tts_speak",          "tts_stop",
    "vimel_update_begin", "vimel_update_chunk", "vimel_update_install",
};

// Built-in commands that no default set grants.
const std::set<std::string> kOutsideDefaultSets = {
    "app.show",
    "app.hide",
    "app.set_theme",
    "window.create",
    "window.close",
    "window.destroy",
    "window.set_size",
    "window.set_min_size",
    "window.set_position",
    "window.set_title",
    "window.maximize",
    "window.minimize",
    "window.set_fullscreen",
    "window.start_dragging",
    "webview.create",
    "webview.close",
    "webview.set_size",
    "webview.set_position",
    "webview.navigate",
};

AccessPolicy program_policy() {
  auto built = build_access_policy("panel.vimel.io", "vimel.io");
  // ADD_FAILURE may be used in a function that returns a value, where the fatal macros do not
  // compile.
  if (!built) ADD_FAILURE() << built.error();
  return std::move(built).value();
}

// ---- Decision table --------------------------------------------------------------------------

struct DecisionCase {
  // Shown in failure messages only; the generated cases leave it empty and are told apart by
  // command, window and page.
  const char* name;
  std::string command;
  std::string window;
  // The word "local" is a marker that context_of turns into the local page context; any other text
  // is taken as a remote page.
  std::string page;  // "local", or the page URL / origin
  bool permitted;
};

PageContext context_of(const std::string& page) {
  return page == "local" ? PageContext::local() : PageContext::remote(page);
}

std::vector<DecisionCase> decision_cases() {
  // The permitted rows come first. The refused ones then vary one thing at a time: the page's
  // scheme, host or port, then the window label, then the command name. When a row fails, its
  // neighbours help to show which part of the rule moved.
  std::vector<DecisionCase> cases = {
      {"panel_origin", "tts_speak", "main", "https://panel.vimel.io", true},
      {"panel_url_with_path_and_query", "vimel_update_chunk", "main",
       "https://panel.vimel.io/app/volunteer?standalone=1", true},
      {"panel_url_with_fragment", "tts_available", "main", "https://panel.vimel.io/a/b#c", true},
      {"panel_default_port", "tts_stop", "main", "https://panel.vimel.io:443", true},
      {"other_subdomain", "tts_speak", "main", "https://volunteer.vimel.io", true},
      {"deeper_subdomain", "vimel_update_begin", "main", "https://a.b.vimel.io/x", true},
      {"builtin_app_name_remote", "app.name", "main", "https://panel.vimel.io", true},
      {"builtin_event_listen_local", "event.listen", "main", "local", true},
      {"builtin_toggle_maximize", "window.toggle_maximize", "main", "https://panel.vimel.io", true},
      {"tray_command_passes", "tray.new", "main", "https://panel.vimel.io", true},
      {"tray_command_passes_local", "tray.set_tooltip", "main", "local", true},
      {"resources_close", "resources.close", "main", "local", true},

      {"bare_domain_https", "tts_speak", "main", "https://vimel.io", false},
      {"panel_host_http", "tts_speak", "main", "http://panel.vimel.io", false},
      {"subdomain_http", "tts_available", "main", "http://a.vimel.io", false},
      {"loopback_ip_http", "tts_speak", "main", "http://127.0.0.1", false},
      {"loopback_ip_port", "tts_speak", "main", "http://127.0.0.1:8080", false},
      {"localhost_http", "tts_speak", "main", "http://localhost", false},
      {"localhost_https", "tts_speak", "main", "https://localhost", false},
      {"glued_prefix", "tts_speak", "main", "https://xvimel.io", false},
      {"glued_prefix_subdomain", "tts_speak", "main", "https://panel.xvimel.io", false},
      {"domain_as_prefix", "tts_speak", "main", "https://panel.vimel.io.example.org", false},
      {"other_port_panel", "tts_speak", "main", "https://panel.vimel.io:8443", false},
      {"other_port_subdomain", "tts_speak", "main", "https://a.vimel.io:444", false},
      {"websocket_scheme", "tts_speak", "main", "wss://panel.vimel.io", false},
      {"local_scheme_as_remote", "tts_speak", "main", "vimel://localhost/index.html", false},
      {"data_url", "tts_speak", "main", "data:text/html,hi", false},

      {"window_trailing_blank", "tts_speak", "main ", "local", false},
      {"window_case", "tts_speak", "Main", "local", false},
      {"window_other", "tts_speak", "other", "https://panel.vimel.io", false},
      {"window_empty", "tts_speak", "", "local", false},
      {"window_prefix", "tts_speak", "mai", "local", false},

      {"command_case", "TTS_SPEAK", "main", "local", false},
      {"command_trailing_blank", "tts_speak ", "main", "local", false},
      {"command_prefix", "tts_spea", "main", "local", false},
      {"command_undeclared", "format_disk", "main", "local", false},
      {"command_empty", "", "main", "local", false},
      {"builtin_case", "App.name", "main", "local", false},
  };
  // Four rows per command: admitted from the local page and from the panel, refused from the bare
  // domain and from another window. The bare domain fails because the wildcard pattern needs at
  // least one label and a dot in front of it.
  for (const std::string& command : kProgramCommands) {
    cases.push_back({"", command, "main", "local", true});
    cases.push_back(
        {"", command, "main", "https://panel.vimel.io/app/volunteer?standalone=1", true});
    cases.push_back({"", command, "main", "https://vimel.io", false});
    cases.push_back({"", command, "other", "local", false});
  }
  // These built-in commands exist but have no grant, so even pages that may call others are
  // refused. With 19 commands and 3 pages this adds 57 rows.
  for (const std::string& command : kOutsideDefaultSets) {
    for (const char* page : {"local", "https://panel.vimel.io", "https://a.b.vimel.io"})
      cases.push_back({"", command, "main", page, false});
  }
  return cases;
}

TEST(ProgramPolicyTest, DecisionTable) {
  AccessPolicy access = program_policy();
  for (const DecisionCase& c : decision_cases()) {
    // The window's label is passed for the web view as well, as if the window held one web view of
    // the same name. The test after this one gives them different labels.
    auto decision = access.decide(c.command, c.window, c.window, context_of(c.page));
    std::string what = c.command + " from " + c.page + " in '" + c.window + "' (" + c.name + ")";
    // A non-fatal check, so one run reports all the rows that disagree.
    EXPECT_EQ(decision.ok(), c.permitted) << what;
    if (!decision.ok()) {
      // The message repeats the command as it was asked for and does not say whether window, page
      // or command was the cause.
      EXPECT_EQ(decision.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
}

TEST(ProgramPolicyTest, WebviewLabelDoesNotStandInForTheWindow) {
  // The rule lists no web-view patterns: a web view labelled "main" in another window is refused.
  AccessPolicy access = program_policy();
  // The arguments are command, window label, web-view label and page. The first call matches by
  // web view alone and fails; the second matches by window alone and passes.
  EXPECT_FALSE(access.decide("tts_speak", "other", "main", PageContext::local()).ok());
  EXPECT_TRUE(access.decide("tts_speak", "main", "anything", PageContext::local()).ok());
}

TEST(ProgramPolicyTest, ResolvedTableHasThreeGrantsPerPermittedCommand) {
  AccessPolicy access = program_policy();
  std::set<std::string> expected(kProgramCommands.begin(), kProgramCommands.end());
  for (const std::string& command : policy::builtin_commands()) {
    // A built-in command missing from kOutsideDefaultSets is expected to be granted. Adding a
    // built-in thus forces a choice: put it in a default set or list it as outside.
    if (!kOutsideDefaultSets.count(command)) expected.insert(command);
  }
  std::set<std::string> permitted;
  for (const auto& [command, grants] : access.permitted()) {
    permitted.insert(command);
    // The size is asserted before indexing, and the order is fixed: local pages, then the panel's
    // own host, then the subdomains of the domain. The panel's host also fits the wildcard, so it
    // is covered by two grants.
    ASSERT_EQ(grants.size(), 3u) << command;
    EXPECT_EQ(grants[0].page, policy::Grant::Page::kLocal) << command;
    EXPECT_EQ(grants[1].page, policy::Grant::Page::kRemote) << command;
    EXPECT_EQ(grants[1].url_pattern, "https://panel.vimel.io") << command;
    EXPECT_EQ(grants[2].page, policy::Grant::Page::kRemote) << command;
    EXPECT_EQ(grants[2].url_pattern, "https://*.vimel.io") << command;
    for (const policy::Grant& grant : grants) {
      EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << command;
      // An empty web-view list means that the window label alone decides.
      EXPECT_TRUE(grant.webviews.empty()) << command;
    }
    // The compiled patterns are shared between commands, not compiled for each.
    EXPECT_EQ(grants[1].compiled, access.permitted().begin()->second[1].compiled);
  }
  // Comparing whole sets catches a command granted by accident as well as one that is missing.
  EXPECT_EQ(permitted, expected);
  // Refusals in the program's policy come from the absence of a grant, not from deny entries.
  EXPECT_TRUE(access.denied().empty());
  // The nine interfaces are all present, tray icons included.
  for (const char* prefix : {"app.", "event.", "window.", "webview.", "path.", "image.", "menu.",
                             "resources.", "tray."}) {
    // At least one permitted command must start with each prefix, so an interface whose default
    // set was dropped is noticed by name.
    EXPECT_TRUE(std::any_of(permitted.begin(), permitted.end(), [&](const std::string& c) {
      return c.rfind(prefix, 0) == 0;
    })) << prefix;
  }
}

TEST(ProgramPolicyTest, CatalogueDeclaresAllowAndDenyForEachCommand) {
  policy::Catalogue catalogue = program_catalogue();
  // With an empty prefix, rules name these permissions bare, as in "allow-tts-speak", without a
  // qualifier and colon.
  EXPECT_TRUE(catalogue.prefix.empty());
  EXPECT_TRUE(catalogue.sets.empty());
  // Six commands with an allow and a deny permission each make 12.
  ASSERT_EQ(catalogue.permissions.size(), 12u);
  // The fourth command has index 3, so its pair sits at 2 × 3 = 6 for allow and 7 for deny.
  // Underscores in the command become hyphens in the permission name.
  EXPECT_EQ(catalogue.permissions[6].name, "allow-vimel-update-begin");
  EXPECT_EQ(catalogue.permissions[6].allow, std::vector<std::string>{"vimel_update_begin"});
  EXPECT_TRUE(catalogue.permissions[6].deny.empty());
  EXPECT_EQ(catalogue.permissions[7].name, "deny-vimel-update-begin");
  EXPECT_EQ(catalogue.permissions[7].deny, std::vector<std::string>{"vimel_update_begin"});
  EXPECT_TRUE(catalogue.permissions[7].allow.empty());
}

TEST(ProgramPolicyTest, LocalPanelUrlKeepsThreeGrantsAndAdmitsNoMore) {
  // A local panel page has no host to grant. The place of the panel's grant is then taken by the
  // subdomain pattern, so a command still has three grants but no further origin is admitted.
  auto access = access_policy_for_panel("index.html", "vimel.io");
  ASSERT_TRUE(access.ok()) << access.error();
  // This refers into the policy held by the result, so the result has to stay alive while it is
  // used.
  const auto& grants = access->permitted().at("tts_speak");
  ASSERT_EQ(grants.size(), 3u);
  EXPECT_EQ(grants[1].url_pattern, "https://*.vimel.io");
  EXPECT_TRUE(access->decide("tts_speak", "main", "main", PageContext::local()).ok());
  EXPECT_TRUE(
      access->decide("tts_speak", "main", "main", PageContext::remote("https://a.vimel.io")).ok());
  EXPECT_FALSE(
      access->decide("tts_speak", "main", "main", PageContext::remote("https://vimel.io")).ok());
}

TEST(ProgramPolicyTest, PanelHostComesFromRemotePanelUrlsOnly) {
  EXPECT_EQ(panel_host_of("https://panel.vimel.io/app/volunteer?standalone=1"),
            std::optional<std::string>("panel.vimel.io"));
  // The host comes back in lower case and without its port, which is the form build_access_policy
  // accepts.
  EXPECT_EQ(panel_host_of("https://PANEL.Vimel.io:8443/x"),
            std::optional<std::string>("panel.vimel.io"));
  EXPECT_EQ(panel_host_of("http://panel.vimel.test/"),
            std::optional<std::string>("panel.vimel.test"));
  EXPECT_EQ(panel_host_of("index.html"), std::nullopt);
  EXPECT_EQ(panel_host_of("vimel://localhost/index.html"), std::nullopt);
  EXPECT_EQ(panel_host_of(""), std::nullopt);
  // Here a remote-looking URL that has no host gives no value, where choose_panel_page reports an
  // error for one.
  EXPECT_EQ(panel_host_of("https://"), std::nullopt);
}

TEST(ProgramPolicyTest, UnfitDomainOrHostIsAConfigurationError) {
  // The domain must be a plain lower-case host name: no scheme parts, wildcard, port, blank or
  // empty label. It is put behind "*." to form a pattern, so extra syntax in it would change what
  // the pattern matches.
  for (const char* domain : {"", "Vimel.io", "vimel.io/x", "*.vimel.io", "vimel.io:443",
                             "vi mel.io", "vimel..io", ".vimel.io", "vimel.io."}) {
    auto access = build_access_policy("panel.vimel.io", domain);
    EXPECT_FALSE(access.ok()) << '"' << domain << '"';
  }
  // The host must not bring its own port, pattern syntax or capitals. A port has a separate
  // argument, tested further down.
  for (const char* host : {"panel.vimel.io:8443", "(a|b).vimel.io", "PANEL.vimel.io"}) {
    auto access = build_access_policy(host, "vimel.io");
    EXPECT_FALSE(access.ok()) << '"' << host << '"';
  }
  // The accepted pair shows that the policy is not tied to one domain and that the refusals above
  // come from the unfit values.
  EXPECT_TRUE(build_access_policy("panel.vimel.test", "vimel.test").ok());
}

// A development build's panel on this machine has a port of its own: the panel-host grant is
// that one origin, and the rest of the rule is as in the shipped program.
TEST(ProgramPolicyTest, DevelopmentPanelPortAdmitsThatOriginAlone) {
  const char* url = "https://localhost:8443/app/volunteer?standalone=1";
  // kOfPanelUrl carries the URL's port into the panel-host grant. Leaving the argument out, as for
  // the shipped policy below, drops the port.
  auto development = access_policy_for_panel(url, "localhost", PanelPort::kOfPanelUrl);
  ASSERT_TRUE(development.ok()) << development.error();
  const auto& grants = development->permitted().at("tts_speak");
  ASSERT_EQ(grants.size(), 3u);
  EXPECT_EQ(grants[1].url_pattern, "https://localhost:8443");
  // The port is not carried over to the wildcard, which stays on the default https port.
  EXPECT_EQ(grants[2].url_pattern, "https://*.localhost");
  auto shipped = access_policy_for_panel(url, "localhost");
  ASSERT_TRUE(shipped.ok()) << shipped.error();
  struct Case {
    std::string page;
    // The expected answers under the two policies. They differ for the bare host: with port 8443
    // only development admits it, without a port only the shipped one does. Subdomains come out
    // alike in both.
    bool development, shipped;
  };
  const std::vector<Case> cases = {
      {url, true, false},
      {"https://localhost:8443", true, false},
      {"https://localhost", false, true},
      {"https://localhost:8444", false, false},
      {"http://localhost:8443", false, false},
      {"https://127.0.0.1:8443", false, false},
      {"https://panel.localhost", true, true},
      {"https://panel.localhost:8443", false, false},
  };
  for (const Case& c : cases) {
    PageContext page = PageContext::remote(c.page);
    EXPECT_EQ(development->decide("tts_speak", "main", "main", page).ok(), c.development) << c.page;
    // A built-in command is tried as well, because the same rule grants the program's commands and
    // the built-in ones.
    EXPECT_EQ(development->decide("app.version", "main", "main", page).ok(), c.development)
        << c.page;
    EXPECT_EQ(shipped->decide("tts_speak", "main", "main", page).ok(), c.shipped) << c.page;
  }
  // An admitted port does not loosen the window condition.
  EXPECT_FALSE(development->decide("tts_speak", "other", "main", PageContext::remote(url)).ok());

  // A panel URL without a port, or on https's default one, keeps the default port.
  for (const char* plain : {"https://panel.vimel.io/app", "https://panel.vimel.io:443/app"}) {
    auto access = access_policy_for_panel(plain, "vimel.io", PanelPort::kOfPanelUrl);
    ASSERT_TRUE(access.ok()) << access.error();
    // Port 443 is the default for https, so it is left out of the pattern and both spellings give
    // the same grant.
    EXPECT_EQ(access->permitted().at("tts_speak")[1].url_pattern, "https://panel.vimel.io");
  }
  // A port must be written in plain digits from 1 to 65535, with no leading zero, sign or blank.
  // "443" is refused as well: the default port is expressed by giving none.
  for (const char* port : {"0", "65536", "08443", "443", "84a3", ":8443", "8443 ", "123456"}) {
    EXPECT_FALSE(build_access_policy("localhost", "localhost", port).ok()) << '"' << port << '"';
  }
  // A port needs a host to belong to.
  EXPECT_FALSE(build_access_policy("", "localhost", "8443").ok());
  // The highest port number is still accepted, while 65536 above is not.
  EXPECT_TRUE(build_access_policy("localhost", "localhost", "65535").ok());
}

TEST(ProgramPolicyTest, CompiledInPolicyResolves) {
  auto access = access_policy_for_panel(settings::panel_url, settings::panel_domain);
  ASSERT_TRUE(access.ok()) << access.error();
  // Three grants are expected whether the build has a remote panel or the local page, so this
  // holds for either setting.
  EXPECT_EQ(access->permitted().at("vimel_update_install").size(), 3u);
  EXPECT_TRUE(access->denied().empty());
}

// ---- The engine ------------------------------------------------------------------------------

policy::PolicyDescription one_rule(std::vector<std::string> remote,
                                   std::vector<std::string> permissions) {
  // The smallest policy the engine tests start from: the program's catalogue and one rule for the
  // window "main". Tests then change the returned description before resolving it.
  policy::PolicyDescription description;
  description.catalogues = {program_catalogue()};
  policy::AccessRule rule;
  rule.identifier = "test";
  rule.windows = {"main"};
  // Local pages are admitted by default here, so a rule with an empty remote list still admits
  // some page and resolves.
  rule.local_pages = policy::LocalPages::kAdmitted;
  rule.remote_pages = std::move(remote);
  rule.permissions = std::move(permissions);
  description.rules = {rule};
  return description;
}

// The pages the window treats as its own (top-level navigation, downloads, permissions): any
// grant of the program's policy admits them, whatever command it is for.
TEST(ProgramPolicyTest, AdmittedPagesAreThoseOfAnyGrantInTheirWindow) {
  AccessPolicy access = program_policy();
  struct Case {
    std::string window;
    std::string page;  // "local" or a serialized origin
    bool admitted;
  };
  const Case cases[] = {
      {"main", "https://panel.vimel.io", true},
      {"main", "https://deep.a.vimel.io", true},
      {"main", "local", true},
      {"main", "http://panel.vimel.io", false},
      {"main", "https://vimel.io", false},
      {"main", "https://vimel.io.evil.test", false},
      {"main", "https://panel.vimel.io:8443", false},
      {"other", "https://panel.vimel.io", false},
      {"other", "local", false},
  };
  for (const Case& c : cases) {
    PageContext page = c.page == "local" ? PageContext::local() : PageContext::remote(c.page);
    // No command is passed: the question is whether the window may show the page at all. Each
    // label is given for window and web view alike.
    EXPECT_EQ(access.admits_page(c.window, c.window, page), c.admitted)
        << c.page << " in " << c.window;
  }
  // A rule that only denies admits nothing.
  auto denying = AccessPolicy::resolve(one_rule({"https://a.example"}, {"deny-tts-speak"}));
  ASSERT_TRUE(denying.ok()) << denying.error();
  // The rule's pattern fits this page exactly, yet without an allow there is no grant to admit it.
  EXPECT_FALSE(denying->admits_page("main", "main", PageContext::remote("https://a.example")));
}

TEST(AccessPolicyTest, ResolutionErrorsAreConfigurationErrors) {
  struct Case {
    const char* name;
    policy::PolicyDescription description;
    const char* error_part;
  };
  // Each description has a single defect, and the expected text names it. A pattern or permission
  // at fault is quoted in the message, so a wrong setting can be found from the error alone.
  std::vector<Case> cases = {
      {"regexp_group_in_host", one_rule({"https://(a|b).vimel.io"}, {"allow-tts-speak"}),
       "custom regular-expression groups"},
      {"regexp_group_in_path", one_rule({"https://panel.vimel.io/:id(\\d+)"}, {"allow-tts-speak"}),
       "custom regular-expression groups"},
      {"pattern_without_scheme", one_rule({"panel.vimel.io"}, {"allow-tts-speak"}),
       "remote page pattern `panel.vimel.io`"},
      {"unknown_permission", one_rule({}, {"allow-tts-shout"}),
       "unknown permission `allow-tts-shout`"},
      {"unqualified_builtin_set", one_rule({}, {"default"}), "unknown permission `default`"},
  };
  {
    auto no_window = one_rule({}, {"allow-tts-speak"});
    // With both label lists empty the rule could apply nowhere, and resolving reports that instead
    // of keeping a rule without effect.
    no_window.rules[0].windows.clear();
    cases.push_back({"no_window_or_webview", no_window, "names no window or web view"});
    auto no_page = one_rule({}, {"allow-tts-speak"});
    // The remote list is already empty, so refusing local pages leaves no page at all.
    no_page.rules[0].local_pages = policy::LocalPages::kRefused;
    cases.push_back({"no_page", no_page, "admits no page"});
    auto duplicate = one_rule({}, {"allow-tts-speak"});
    // The same catalogue twice repeats its names; the first repeated one is reported.
    duplicate.catalogues.push_back(program_catalogue());
    cases.push_back(
        {"duplicate_name", duplicate, "duplicate permission name `allow-tts-available`"});
    auto cycle = one_rule({}, {"x:a"});
    // Set a contains b and b contains a. Expansion has to notice this and stop with an error
    // rather than recurse without end.
    cycle.catalogues.push_back({"x", {}, {{"a", {"b"}}, {"b", {"a"}}}});
    cases.push_back({"set_cycle", cycle, "cycle"});
  }
  for (const Case& c : cases) {
    auto resolved = AccessPolicy::resolve(c.description);
    ASSERT_FALSE(resolved.ok()) << c.name;
    // A substring is enough, so the wording around the expected part may change.
    EXPECT_NE(resolved.error().find(c.error_part), std::string::npos)
        << c.name << ": " << resolved.error();
  }
}

TEST(AccessPolicyTest, DenyWinsOverAllow) {
  auto resolved =
      AccessPolicy::resolve(one_rule({}, {"allow-tts-speak", "deny-tts-speak", "allow-tts-stop"}));
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(resolved->denied().size(), 1u);
  // The web-view label is empty here, which does no harm because the rule names windows only.
  EXPECT_FALSE(resolved->decide("tts_speak", "main", "", PageContext::local()).ok());
  EXPECT_TRUE(resolved->decide("tts_stop", "main", "", PageContext::local()).ok());
}

TEST(AccessPolicyTest, SetsExpandAndRepeatedGrantsCollapse) {
  // tts_stop is reached four ways: outer through inner to p, outer straight to p, inner to p, and
  // the program's own permission. All four give the same grant, so one remains.
  auto description = one_rule({}, {"x:outer", "x:inner", "allow-tts-stop"});
  description.catalogues.push_back(
      {"x", {{"p", {"tts_stop"}, {}}}, {{"outer", {"inner", "p"}}, {"inner", {"p"}}}});
  auto resolved = AccessPolicy::resolve(description);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  ASSERT_EQ(resolved->permitted().size(), 1u);
  EXPECT_EQ(resolved->permitted().at("tts_stop").size(), 1u);
}

TEST(AccessPolicyTest, WebviewPatternsAdmitByWebviewLabel) {
  auto description = one_rule({}, {"allow-tts-stop"});
  // Without window patterns the rule goes by web-view label alone. The window "any" therefore
  // passes with the web view "panel-1", while a window named "panel-1" holding "side" does not.
  description.rules[0].windows.clear();
  description.rules[0].webviews = {"panel-*"};
  auto resolved = AccessPolicy::resolve(description);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_TRUE(resolved->decide("tts_stop", "any", "panel-1", PageContext::local()).ok());
  EXPECT_FALSE(resolved->decide("tts_stop", "panel-1", "side", PageContext::local()).ok());
}

TEST(AccessPolicyTest, LabelPatterns) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // A pattern must cover the whole label, case included, and a star stands for any run of
  // characters, the empty one too. For "a*b*c" against "acb" the b is found last, which leaves no
  // c to match. The last row allows many ways to split the label, and all must fail for want of a
  // b.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main ", false},
      {"main", "Main", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"win-*", "win-1", true},
      {"win-*", "win-", true},
      {"win-*", "xwin-1", false},
      {"*-side", "left-side", true},
      {"*-side", "left-sided", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},
      {"a**c", "ac", true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(policy::label_matches(c.pattern, c.label), c.matches)
        << c.pattern << " / " << c.label;
}

TEST(AccessPolicyTest, PageContextFromTheEngineSetOrigin) {
  // The second argument is the program's local origin. Equality with it makes the context local;
  // other origins have to parse as URLs.
  auto local = PageContext::from_origin("vimel://localhost", "vimel://localhost");
  ASSERT_TRUE(local.ok());
  EXPECT_TRUE(local->is_local());
  auto remote = PageContext::from_origin("https://panel.vimel.io", "vimel://localhost");
  ASSERT_TRUE(remote.ok());
  EXPECT_FALSE(remote->is_local());
  // The stored URL is the parsed form, so a bare origin gains the path "/".
  EXPECT_EQ(remote->url(), "https://panel.vimel.io/");
  // An empty origin, the "null" of an opaque origin and plain text give no context at all, so
  // there is nothing to ask the policy about.
  for (const char* origin : {"", "null", "not a url", "vimel://localhost "}) {
    auto context = PageContext::from_origin(origin, "vimel://localhost");
    if (std::string(origin) == "vimel://localhost ") {
      // Not the local origin byte for byte: it is judged as a remote page, and refused.
      ASSERT_TRUE(context.ok());
      EXPECT_FALSE(context->is_local());
      EXPECT_FALSE(program_policy().decide("tts_stop", "main", "main", *context).ok());
    } else {
      EXPECT_FALSE(context.ok()) << '"' << origin << '"';
    }
  }
}

TEST(AccessPolicyTest, BuiltinCatalogueNamesAndSets) {
  policy::Catalogue catalogue = policy::builtin_catalogue();
  EXPECT_EQ(catalogue.prefix, "shell");
  // Searches by name, so the order of the built-in permissions is free to change.
  auto has_permission = [&](const std::string& name) {
    return std::any_of(catalogue.permissions.begin(), catalogue.permissions.end(),
                       [&](const policy::Permission& p) { return p.name == name; });
  };
  EXPECT_TRUE(has_permission("allow-window-toggle-maximize"));
  EXPECT_TRUE(has_permission("deny-window-close"));
  // Dots and underscores of a command both turn into hyphens in the permission's name, as with
  // window.toggle_maximize above.
  EXPECT_TRUE(has_permission("allow-app-shell-version"));
  // The combined set comes last in the catalogue, after the sets it is made of; a set added behind
  // it would break this lookup.
  const policy::PermissionSet& combined = catalogue.sets.back();
  EXPECT_EQ(combined.name, "default");
  EXPECT_EQ(combined.members,
            (std::vector<std::string>{"app-default", "event-default", "window-default",
                                      "webview-default", "path-default", "image-default",
                                      "menu-default", "resources-default", "tray-default"}));
  // Each built-in command has one allow and one deny permission, so halving their number gives the
  // number of commands.
  EXPECT_EQ(policy::builtin_commands().size(), catalogue.permissions.size() / 2);
}

}  // namespace
}  // namespace vimel
