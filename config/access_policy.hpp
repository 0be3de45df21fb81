// The program's access policy: its permission catalogue and its one access rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/policy.hpp"
#include "shell/result.hpp"

namespace vimel {

// "allow-<command>" and "deny-<command>" (underscores as hyphens) for each of the six commands.
shell::policy::Catalogue program_catalogue();

// Which port of the panel host the panel-host grant admits.
enum class PanelPort {
  kDefault,     // https's default port alone (every build made for volunteers)
  kOfPanelUrl,  // the panel URL's own port: a development build's panel on this machine
};

// The one rule: window "main"; local pages; https pages on the panel host or on any subdomain of
// the panel domain; the shell's combined default set and the six allow permissions.
// Without a panel host (a local panel URL) the panel-host grant uses the subdomain pattern, so
// the rule keeps its three grants and admits nothing more. A `panel_port` (decimal, not https's
// default) makes the panel-host grant that one origin, https://<panel host>:<port>; empty, it is
// the panel host on the default port.
shell::policy::AccessRule main_window_rule(std::string_view panel_host,
                                           std::string_view panel_domain,
                                           std::string_view panel_port = {});

// The panel host: the host of the panel URL when it begins with "http" and parses; nothing
// otherwise.
std::optional<std::string> panel_host_of(std::string_view panel_url);

// Resolves the shell's catalogue, the program's catalogue and the rule. Fails (a configuration
// error, fatal at start-up) when the domain or host is not a plain domain name, the port is not
// a port in decimal, or a pattern does not resolve.
shell::Result<shell::policy::AccessPolicy> build_access_policy(std::string_view panel_host,
                                                               std::string_view panel_domain,
                                                               std::string_view panel_port = {});

// The policy for the build settings: build_access_policy with the host of `panel_url` (none
// when it is not remote) and, with PanelPort::kOfPanelUrl, the port it names (none when it
// names none or https's default).
shell::Result<shell::policy::AccessPolicy> access_policy_for_panel(
    std::string_view panel_url, std::string_view panel_domain,
    PanelPort port = PanelPort::kDefault);

}  // namespace vimel
