// Spell-checking in the page's text fields and editable areas, in the user's language and in
// English: the engine checks as the user types, underlines what its dictionaries do not know,
// and offers their corrections in the context menu on such a word.
//
// The languages come from the user's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG: "fa_IR",
// then "fa"), one dictionary per language, with American English always beside them. The engine
// takes the dictionaries that the system has (enchant, with Debian's hunspell dictionaries) and
// leaves out the others; with none at all, spelling is off, and nothing is said about it.
//
// The setting is the web context's, so it holds for every web view of the application; it is
// made once. The words the user adds ("Learn Spelling") are kept in the folder "spelling" of
// the application's data folder.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "behaviour.hpp"

namespace shell::detail {
namespace {

constexpr const char* kEnglish = "en_US";

// "fa_IR.UTF-8" and "sr_RS@latin" name no dictionary; "fa_IR" and "fa" do.
bool names_a_dictionary(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX") return false;
  return name.find_first_of(".@") == std::string_view::npos;
}

std::string language_of(std::string_view name) {
  return std::string(name.substr(0, name.find('_')));
}

// The candidates, the user's first: the locale's names, then English.
std::vector<std::string> wanted_languages() {
  std::vector<std::string> wanted;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    if (!names_a_dictionary(*name)) continue;
    if (std::find(wanted.begin(), wanted.end(), *name) == wanted.end()) wanted.emplace_back(*name);
  }
  if (std::find(wanted.begin(), wanted.end(), kEnglish) == wanted.end())
    wanted.emplace_back(kEnglish);
  return wanted;
}

void set_languages(WebKitWebContext* web, const std::vector<std::string>& languages) {
  std::vector<const gchar*> list;
  list.reserve(languages.size() + 1);
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(web, list.data());
}

}  // namespace

void install_spell_checking(BehaviourContext& context) {
  WebKitWebContext* web = webkit_web_view_get_context(context.view);
  if (webkit_web_context_get_spell_checking_enabled(web)) return;  // set up for another view
  // The spell checker's own folder (the words the user taught it) goes with the application's
  // data, not into the user's configuration folder. Set on the main thread before the spell
  // checker first starts, which is when it is read; a folder the user chose stays.
  if (g_getenv("ENCHANT_CONFIG_DIR") == nullptr && !context.app->data_folder.empty()) {
    g_autofree gchar* folder =
        g_build_filename(context.app->data_folder.c_str(), "spelling", nullptr);
    g_setenv("ENCHANT_CONFIG_DIR", folder, FALSE);
  }
  // The engine keeps, of the languages it is given, those it has a dictionary for.
  set_languages(web, wanted_languages());
  std::vector<std::string> chosen;
  std::vector<std::string> covered;
  if (const gchar* const* found = webkit_web_context_get_spell_checking_languages(web)) {
    for (; *found != nullptr; ++found) {
      // One dictionary per language: "fa_IR" and "fa" are the same words twice.
      std::string language = language_of(*found);
      if (std::find(covered.begin(), covered.end(), language) != covered.end()) continue;
      covered.push_back(std::move(language));
      chosen.emplace_back(*found);
    }
  }
  if (chosen.empty()) return;  // no dictionary on this system: spelling stays off
  set_languages(web, chosen);
  webkit_web_context_set_spell_checking_enabled(web, TRUE);
}

}  // namespace shell::detail
