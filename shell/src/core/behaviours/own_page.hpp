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

namespace shell::detail {

enum class OwnPageKind { kLoadFailed, kLoadRefusedTls, kWebProcessEnded };

// One of the shell's pages: texts in Persian and English, and the address that the page stands
// in for, which its button opens again.
struct OwnPage {
  OwnPageKind kind = OwnPageKind::kLoadFailed;
  std::string heading_fa;
  std::string heading_en;
  std::string text_fa;
  std::string text_en;
  std::string detail;  // the engine's own words, shown small; may be empty
  std::string button_fa;
  std::string button_en;
  std::string address;  // the button's target; no button unless it is an http(s) address
};

// The HTML document of `page`; every text is escaped.
std::string render_own_page(const OwnPage& page);

// Shows `page` in `view` in place of `page.address`: a reload then loads that address again.
void show_own_page(WebKitWebView* view, const OwnPage& page);

// The address that the shell's page of that kind, now shown in `view`, stands in for; nothing
// when the view shows another page (or is loading one).
std::optional<std::string> own_page_address(WebKitWebView* view, OwnPageKind kind);

}  // namespace shell::detail
