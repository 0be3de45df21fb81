// The texts of the pages that the shell shows in a web view by itself: a top-level load that
// failed, a web process that ended twice within a minute. Such a page says its texts in each
// language the application gives, one section after the other; the shell's own are English.
#pragma once

#include <string>
#include <vector>

namespace shell {

enum class TextDirection { kLeftToRight, kRightToLeft };

// A heading and a sentence or two. "{host}" in a failed load's text stands for the host of the
// address that did not load.
struct OwnPageText {
  std::string heading;
  std::string text;
};

// The shell's pages in one language.
struct OwnPageLanguage {
  std::string tag;  // the language's tag, e.g. "en"
  TextDirection direction = TextDirection::kLeftToRight;
  OwnPageText offline;            // the computer is on no network
  OwnPageText host_not_found;     // the host's name is not known
  OwnPageText refused;            // the host refused the connection
  OwnPageText timed_out;          // the host did not answer in time
  OwnPageText connection_lost;    // the connection was cut before the page had loaded
  OwnPageText redirect_loop;      // the host sends the page on to other addresses without end
  OwnPageText bad_response;       // the host's answer could not be read
  OwnPageText untrusted;          // the host's certificate cannot be trusted
  OwnPageText load_failed;        // any other failed load
  OwnPageText web_process_ended;  // the page's process ended twice within a minute
  std::string retry;              // the button of a failed load
  std::string reload;             // the button after the page's process ended
};

// The shell's neutral English texts.
OwnPageLanguage english_own_page_texts();

struct OwnPageTexts {
  // In the order the pages show them; the engine's own words for what went wrong (in English)
  // close the last one.
  std::vector<OwnPageLanguage> languages = {english_own_page_texts()};
};

}  // namespace shell
