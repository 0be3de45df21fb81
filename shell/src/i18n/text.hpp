// The shell's texts in the user's language: `_("...")` looks a text up in the application's
// text domain (GNU gettext, through GLib), `N_("...")` marks one that is looked up later, and
// fill() puts values into a text's "{name}" places. English is the source language: a text with
// no translation, or a shell whose application named no domain, stays as it is written.
//
// The catalogue's place is the program's business (bindtextdomain before the application is
// built); the language follows the user's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace shell::i18n {

// The application's text domain; null until set_text_domain() (and then no text is translated).
const char* text_domain();
// Once, on the main thread, before any window or thread that shows texts exists.
void set_text_domain(std::string value);

// A value for a "{name}" place of a text.
struct Value {
  std::string_view name;
  std::string_view text;
};

// `text` with each "{name}" of `values` replaced by its text (a value's own braces are not read
// again); any other brace stays as it is.
std::string fill(std::string_view text, std::initializer_list<Value> values);

// `text` between a first-strong isolate and its end (U+2068 ... U+2069): a value put into a
// sentence of the other direction (an address or a path in Persian, a Persian file name in
// English) keeps its own order and does not reorder the sentence's words and punctuation
// around it.
std::string isolated(std::string_view text);

}  // namespace shell::i18n

#define GETTEXT_PACKAGE ::shell::i18n::text_domain()
#include <glib/gi18n-lib.h>
