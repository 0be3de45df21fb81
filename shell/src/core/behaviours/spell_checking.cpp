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
// made once, when the user first presses a key in any of them: setting the languages loads their
// dictionaries (7 to 8 MB for Persian and English), which a window that is never typed in does
// not need. The press is the display server's, so a page cannot make it; the engine has the
// setting before it has the key, which it checks as the first letter typed. The words the user
// adds ("Learn Spelling") are kept in the folder "spelling" of the application's data folder.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "behaviour.hpp"

namespace shell::detail {
namespace {

constexpr const char* kEnglish = "en_US";

// Marks the web context whose languages were chosen (with or without a dictionary found).
constexpr const char* kChosenKey = "shell-spelling-chosen";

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

bool has_language(WebKitWebContext* web, const std::string& language) {
  const gchar* const* found = webkit_web_context_get_spell_checking_languages(web);
  for (; found != nullptr && *found != nullptr; ++found)
    if (language == *found) return true;
  return false;
}

// Chooses the languages and switches checking on, once per web context. The candidates are
// given to the engine one at a time beside those chosen so far, and it keeps, of the languages
// it is given, those it has a dictionary for: so each dictionary is read once (the engine keeps
// those it has open when it is given them again), and a second name of a language already
// covered ("fa" after "fa_IR": the same words twice) is not read at all. The reading holds the
// UI thread (the Persian dictionary is the most of it), so once is what it must be.
void choose_languages(WebKitWebContext* web) {
  if (g_object_get_data(G_OBJECT(web), kChosenKey) != nullptr) return;
  g_object_set_data(G_OBJECT(web), kChosenKey, GINT_TO_POINTER(1));
  std::vector<std::string> chosen;
  std::vector<std::string> covered;
  for (std::string& candidate : wanted_languages()) {
    std::string language = language_of(candidate);
    if (std::find(covered.begin(), covered.end(), language) != covered.end()) continue;
    chosen.push_back(std::move(candidate));
    set_languages(web, chosen);
    if (has_language(web, chosen.back()))
      covered.push_back(std::move(language));
    else
      chosen.pop_back();  // no dictionary for it: the engine has the others, as before
  }
  if (chosen.empty()) return;  // no dictionary on this system: spelling stays off
  webkit_web_context_set_spell_checking_enabled(web, TRUE);
}

// The first key press in a web view; connected before the engine's own handler, which then
// gets the key as before.
gboolean on_first_key(GtkWidget* widget, GdkEventKey*, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_key), nullptr);
  choose_languages(webkit_web_view_get_context(view));
  return FALSE;
}

}  // namespace

void install_spell_checking(BehaviourContext& context) {
  WebKitWebContext* web = webkit_web_view_get_context(context.view);
  // The spell checker's own folder (the words the user taught it) goes with the application's
  // data, not into the user's configuration folder. Set at start, on the main thread, before
  // the spell checker first starts, which is when it is read; a folder the user chose stays.
  if (g_getenv("ENCHANT_CONFIG_DIR") == nullptr && !context.app->data_folder.empty()) {
    g_autofree gchar* folder =
        g_build_filename(context.app->data_folder.c_str(), "spelling", nullptr);
    g_setenv("ENCHANT_CONFIG_DIR", folder, FALSE);
  }
  if (g_object_get_data(G_OBJECT(web), kChosenKey) != nullptr) return;  // chosen already
  g_signal_connect(context.view, "key-press-event", G_CALLBACK(on_first_key), nullptr);
}

}  // namespace shell::detail
