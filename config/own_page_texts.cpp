#include "own_page_texts.hpp"

#include <optional>

#include "i18n/catalogue.hpp"

namespace vimel {
namespace {

struct Language {
  const char* tag;
  shell::TextDirection direction;
};

// The languages of po/LINGUAS, in the order the pages show them.
constexpr Language kLanguages[] = {{"fa", shell::TextDirection::kRightToLeft}};

void translate(const shell::i18n::Catalogue& catalogue, std::string& text) {
  if (std::optional<std::string_view> found = catalogue.find(text)) text = std::string(*found);
}

void translate(const shell::i18n::Catalogue& catalogue, shell::OwnPageText& text) {
  translate(catalogue, text.heading);
  translate(catalogue, text.text);
}

// The English texts in the catalogue's language; a text it does not translate stays English
// (the catalogue check keeps that from happening).
shell::OwnPageLanguage translated(const shell::i18n::Catalogue& catalogue,
                                  const Language& language) {
  shell::OwnPageLanguage texts = shell::english_own_page_texts();
  // Cleared and appended rather than assigned: GCC 12 takes a short assignment over "en" for an
  // overlapping copy (-Wrestrict).
  texts.tag.clear();
  texts.tag.append(language.tag);
  texts.direction = language.direction;
  for (shell::OwnPageText* text :
       {&texts.offline, &texts.host_not_found, &texts.refused, &texts.timed_out,
        &texts.connection_lost, &texts.redirect_loop, &texts.bad_response, &texts.untrusted,
        &texts.load_failed, &texts.web_process_ended})
    translate(catalogue, *text);
  translate(catalogue, texts.retry);
  translate(catalogue, texts.reload);
  return texts;
}

}  // namespace

shell::OwnPageTexts own_page_texts(const std::string& catalogue_folder, const std::string& domain) {
  shell::OwnPageTexts texts;
  texts.languages.clear();
  for (const Language& language : kLanguages) {
    std::optional<shell::i18n::Catalogue> catalogue = shell::i18n::Catalogue::read(
        shell::i18n::catalogue_path(catalogue_folder, language.tag, domain));
    if (catalogue) texts.languages.push_back(translated(*catalogue, language));
  }
  texts.languages.push_back(shell::english_own_page_texts());
  return texts;
}

}  // namespace vimel
