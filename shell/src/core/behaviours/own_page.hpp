// Internal: the pages the shell shows in a web view by itself (a failed load, a web process that
// ended), and what a web view knows of the one it shows.
//
// These pages are loaded as alternate content with no base address, so their document is
// about:blank with an opaque origin of its own: the access policy admits no call from them (the
// page API refuses an opaque origin), no web page can frame, open or script them, and they run
// no script. Their only way out is a link to the address they stand in for, which is an
// ordinary navigation that the window's navigation rules decide like any other.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/own_pages.hpp"

namespace shell::detail {

enum class OwnPageKind { kLoadFailed, kLoadRefusedTls, kWebProcessEnded };

// One of the shell's pages: which of the texts it says in each language, and the address that
// the page stands in for, which its button opens again.
struct OwnPage {
  OwnPageKind kind = OwnPageKind::kLoadFailed;
  OwnPageText OwnPageLanguage::*text = &OwnPageLanguage::load_failed;
  std::string OwnPageLanguage::*button = &OwnPageLanguage::retry;
  std::string host;     // stands for "{host}" in the texts
  std::string detail;   // the engine's own words, shown small; may be empty
  std::string address;  // the button's target; no button unless it is an http(s) address
};

// The HTML document of `page` in the languages of `texts`; every text is escaped.
std::string render_own_page(const OwnPageTexts& texts, const OwnPage& page);

// Shows `page` in `view` in place of `page.address`: a reload then loads that address again.
void show_own_page(WebKitWebView* view, const OwnPageTexts& texts, const OwnPage& page);

// The address that the shell's page of that kind, now shown in `view`, stands in for; nothing
// when the view shows another page (or is loading one).
std::optional<std::string> own_page_address(WebKitWebView* view, OwnPageKind kind);

}  // namespace shell::detail
