// The panel developers' type declarations (sdk/vimel-desktop.d.ts) against what the program
// serves: every command a page may call and the program answers has its `invoke` overload, and
// no overload names a command that pages cannot call or that nothing serves. What the program
// serves comes from its own tables: the access policy it builds from its build settings, the
// shell's catalogue and interface registry, and the program's command table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "build_settings.hpp"
#include "builtins/registry.hpp"
#include "commands/command_table.hpp"
#include "config/access_policy.hpp"
#include "shell/policy.hpp"
#include "update/progress.hpp"

namespace vimel {
namespace {

namespace policy = shell::policy;

std::string declarations_text() {
  std::ifstream file(VIMEL_SDK_DECLARATIONS);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The command names of the declarations' `invoke` overloads: invoke(command: "<name>", ...).
std::set<std::string> declared_commands(const std::string& text) {
  static const std::regex kOverload(R"re(\binvoke\(\s*command\s*:\s*["']([^"']+)["'])re");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOverload);
       it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

// What a permitted page can call and get an answer for: the commands the program's policy
// grants at all that a built-in interface or the program's command table serves. A granted
// built-in that no interface serves (tray icons) is answered "not found", and a command nobody
// grants is refused, so neither belongs in the declarations.
std::set<std::string> served_commands() {
  auto built = access_policy_for_panel(settings::panel_url, settings::panel_domain);
  EXPECT_TRUE(built.ok()) << built.error();
  if (!built.ok()) return {};
  std::vector<std::string> catalogue_list = policy::builtin_commands();
  const std::set<std::string> builtins(catalogue_list.begin(), catalogue_list.end());
  const shell::detail::InterfaceRegistry interfaces = shell::detail::builtin_interfaces();
  std::set<std::string> served;
  for (const auto& [command, grants] : built.value().permitted()) {
    if (grants.empty()) continue;
    const bool answered =
        builtins.contains(command)
            ? interfaces.find(command) != nullptr
            : std::find(kCommandNames.begin(), kCommandNames.end(), command) != kCommandNames.end();
    if (answered) served.insert(command);
  }
  return served;
}

std::string listed(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\n  " + name;
  return text;
}

TEST(Declarations, NameExactlyTheCommandsThePagesCanCall) {
  const std::set<std::string> declared = declared_commands(declarations_text());
  const std::set<std::string> served = served_commands();
  // The served set is what it is about: the program's six and the built-ins of every kind.
  ASSERT_TRUE(served.contains("tts_speak") && served.contains("vimel_update_chunk") &&
              served.contains("window.inner_size") && served.contains("menu.new"))
      << listed(served);

  std::set<std::string> missing;
  std::set_difference(served.begin(), served.end(), declared.begin(), declared.end(),
                      std::inserter(missing, missing.end()));
  EXPECT_TRUE(missing.empty()) << "served by the program but without an invoke overload in "
                               << VIMEL_SDK_DECLARATIONS << ":" << listed(missing);

  std::set<std::string> extra;
  std::set_difference(declared.begin(), declared.end(), served.begin(), served.end(),
                      std::inserter(extra, extra.end()));
  EXPECT_TRUE(extra.empty()) << "declared in " << VIMEL_SDK_DECLARATIONS
                             << " but refused or not served by the program:" << listed(extra);
}

TEST(Declarations, ReaderFindsOverloadsAsTheyAreWritten) {
  const std::set<std::string> found = declared_commands(
      "invoke(command: \"a.b\", args?: NoArgs): Promise<null>;\n"
      "invoke(\n  command: 'c_d',\n  args: { x: string },\n): Promise<string>;\n"
      "reinvoke(command: \"not_this\"): void;\n"
      "// invoke is documented here without a command\n");
  EXPECT_EQ(found, (std::set<std::string>{"a.b", "c_d"}));
}

TEST(Declarations, GiveThePayloadOfTheProgramsOwnEvent) {
  const std::string text = declarations_text();
  EXPECT_NE(text.find("\"" + std::string(kProgressEvent) + "\": UpdateProgress;"),
            std::string::npos)
      << kProgressEvent << " has no payload type in the declarations' EventPayloads";
}

}  // namespace
}  // namespace vimel
