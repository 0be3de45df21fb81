#include "config/access_policy.hpp"

#include <array>
#include <string>

#include "shell/url.hpp"

namespace vimel {
namespace {

namespace policy = shell::policy;

constexpr std::array<std::string_view, 6> kProgramCommands = {
    "tts_available",      "tts_speak",          "tts_stop",
    "vimel_update_begin", "vimel_update_chunk", "vimel_update_install",
};

// Host names go into URL patterns as they are, so they must be plain: lower-case ASCII letters,
// digits, hyphens and dots, without empty labels, already in the form the URL parser gives them.
shell::Result<void> check_plain_host(std::string_view what, std::string_view host) {
  auto fault = [&](std::string_view why) {
    return shell::fail("the " + std::string(what) + " `" + std::string(host) + "` " +
                       std::string(why));
  };
  if (host.empty()) return fault("is empty");
  if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos)
    return fault("has an empty label");
  for (char c : host) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!plain) return fault("is not a plain lower-case host name");
  }
  auto parsed = shell::url::parse("https://" + std::string(host) + "/");
  if (!parsed || !parsed->host || parsed->hostname() != host)
    return fault("is not a valid host name");
  return {};
}

}  // namespace

policy::Catalogue program_catalogue() {
  policy::Catalogue catalogue;
  for (std::string_view command : kProgramCommands) {
    catalogue.permissions.push_back(
        {"allow-" + policy::hyphenated(command), {std::string(command)}, {}});
    catalogue.permissions.push_back(
        {"deny-" + policy::hyphenated(command), {}, {std::string(command)}});
  }
  return catalogue;
}

policy::AccessRule main_window_rule(std::string_view panel_host, std::string_view panel_domain,
                                    std::string_view panel_port) {
  policy::AccessRule rule;
  rule.identifier = "main-window";
  rule.windows = {"main"};
  rule.local_pages = policy::LocalPages::kAdmitted;
  const std::string subdomains = "https://*." + std::string(panel_domain);
  // Without a remote panel URL there is no panel host: the second grant repeats the subdomain
  // pattern rather than inventing a host, so it admits nothing the third does not. A pattern
  // without a port admits the default port alone.
  std::string panel = "https://" + std::string(panel_host);
  if (!panel_port.empty()) panel += ":" + std::string(panel_port);
  rule.remote_pages = {panel_host.empty() ? subdomains : panel, subdomains};
  rule.permissions = {std::string(policy::kBuiltinDefaultSet)};
  for (std::string_view command : kProgramCommands)
    rule.permissions.push_back("allow-" + policy::hyphenated(command));
  return rule;
}

std::optional<std::string> panel_host_of(std::string_view panel_url) {
  if (panel_url.substr(0, 4) != "http") return std::nullopt;
  auto parsed = shell::url::parse(panel_url);
  if (!parsed || !parsed->host) return std::nullopt;
  std::string host = parsed->hostname();
  if (host.empty()) return std::nullopt;
  return host;
}

shell::Result<policy::AccessPolicy> build_access_policy(std::string_view panel_host,
                                                        std::string_view panel_domain,
                                                        std::string_view panel_port) {
  auto domain_ok = check_plain_host("panel domain", panel_domain);
  if (!domain_ok) return shell::fail(domain_ok.error());
  if (!panel_host.empty()) {
    auto host_ok = check_plain_host("panel host", panel_host);
    if (!host_ok) return shell::fail(host_ok.error());
  }
  if (!panel_port.empty()) {
    // Written as the URL parser writes a port: 1 to 65535 in decimal, no leading zero, and not
    // https's default, which the URL gives as no port at all.
    bool decimal = panel_port.size() <= 5 && panel_port.front() != '0';
    for (char c : panel_port) decimal = decimal && c >= '0' && c <= '9';
    if (!decimal || std::stoul(std::string(panel_port)) > 65535 || panel_port == "443" ||
        panel_host.empty())
      return shell::fail("the panel port `" + std::string(panel_port) +
                         "` is not a port of a panel host");
  }
  policy::PolicyDescription description;
  description.catalogues = {policy::builtin_catalogue(), program_catalogue()};
  description.rules = {main_window_rule(panel_host, panel_domain, panel_port)};
  return policy::AccessPolicy::resolve(description);
}

shell::Result<policy::AccessPolicy> access_policy_for_panel(std::string_view panel_url,
                                                            std::string_view panel_domain,
                                                            PanelPort port) {
  std::string panel_port;
  if (port == PanelPort::kOfPanelUrl && panel_url.substr(0, 4) == "http") {
    auto parsed = shell::url::parse(panel_url);
    if (parsed && parsed->port) panel_port = std::to_string(*parsed->port);
  }
  return build_access_policy(panel_host_of(panel_url).value_or(""), panel_domain, panel_port);
}

}  // namespace vimel
