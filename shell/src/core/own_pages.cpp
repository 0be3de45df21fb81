// The shell's own English texts for the pages it shows by itself.
#include "shell/own_pages.hpp"

namespace shell {

OwnPageLanguage english_own_page_texts() {
  OwnPageLanguage english;
  english.tag = "en";
  english.direction = TextDirection::kLeftToRight;
  english.offline = {"No internet connection",
                     "This computer is not connected to a network. The page opens again by itself "
                     "when the connection is back."};
  english.host_not_found = {
      "Server not found",
      "The address {host} could not be found. Check the internet connection and try again."};
  english.refused = {"Connection refused",
                     "{host} refused the connection. The server may be unavailable for a while."};
  english.timed_out = {"The connection timed out",
                       "{host} took too long to answer. Try again in a moment."};
  english.untrusted = {"Secure connection failed",
                       "The security certificate of {host} cannot be trusted, so the page was not "
                       "opened, to keep your data safe. If this goes on, tell the support team."};
  english.load_failed = {"The page could not be loaded", "Loading {host} failed. Try again."};
  english.web_process_ended = {
      "The page stopped working",
      "The part of the program that shows the page stopped twice within a minute. Press Reload "
      "to load the page again."};
  english.retry = "Retry";
  english.reload = "Reload";
  return english;
}

}  // namespace shell
