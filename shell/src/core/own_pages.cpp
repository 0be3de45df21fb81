// The shell's own English texts for the pages it shows by itself. They are the catalogue's texts
// too (N_), so that a program can give the same pages in the languages it translates.
#include "shell/own_pages.hpp"

#include "i18n/text.hpp"

namespace shell {

// Fills one language's entry. Each page's pair is set by position, the short heading first and the
// explanation second, so the order must be kept. "{host}" stays in the text as a literal
// placeholder; nothing is put in its place here.
OwnPageLanguage english_own_page_texts() {
  OwnPageLanguage english;
  // Has to pass valid_language_tag(), or build() refuses a context that holds these texts.
  english.tag = "en";
  english.direction = TextDirection::kLeftToRight;
  // Speaks of the computer and not of a server, so it has no {host}. It promises that the page
  // opens again without the user, which whatever shows this text has to keep true.
  english.offline = {N_("No internet connection"),
                     N_("This computer is not connected to a network. The page opens again by "
                        "itself when the connection is back.")};
  english.host_not_found = {N_("Server not found"),
                            N_("The address {host} could not be found. Check the internet "
                               "connection and try again.")};
  english.refused = {
      N_("Connection refused"),
      N_("{host} refused the connection. The server may be unavailable for a while.")};
  english.timed_out = {N_("The connection timed out"),
                       N_("{host} took too long to answer. Try again in a moment.")};
  english.connection_lost = {N_("The connection was cut"),
                             N_("The connection to {host} was cut before the page had loaded. "
                                "Check the internet connection and try again.")};
  english.redirect_loop = {N_("The page keeps redirecting"),
                           N_("{host} sends the page on to other addresses again and again, so it "
                              "cannot be opened. Try again later.")};
  english.bad_response = {N_("The server's answer could not be read"),
                          N_("{host} sent an answer that could not be read. Try again in a "
                             "moment.")};
  english.untrusted = {N_("Secure connection failed"),
                       N_("The security certificate of {host} cannot be trusted, so the page was "
                          "not opened, to keep your data safe. If this goes on, tell the support "
                          "team.")};
  english.load_failed = {N_("The page could not be loaded"),
                         N_("Loading {host} failed. Try again.")};
  // The wording states a rule, two stops within a minute, and has to change together with it. It
  // also tells the user to press "Reload", the same word as the label set below.
  english.web_process_ended = {
      N_("The page stopped working"),
      N_("The part of the program that shows the page stopped twice within a minute. Press "
         "Reload to load the page again.")};
  english.retry = N_("Retry");
  // Must match the word in the explanation above, in a translation too.
  english.reload = N_("Reload");
  return english;
}

}  // namespace shell
