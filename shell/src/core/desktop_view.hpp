// Internal: what the window's desktop behaviour (navigation guard, links handed to the desktop,
// downloads, permission requests) knows of one web view, shared by those modules.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_impl.hpp"
#include "shell/window.hpp"

namespace shell::detail {

// At most `capacity` hand-outs at once, one more for every `refill_us` that passes: a page
// cannot open a run of browser tabs or mail windows, even with the user clicking.
class HandOutLimiter {
 public:
  bool take(std::int64_t now_us);

 private:
  static constexpr double kCapacity = 2;
  static constexpr std::int64_t kRefillUs = 1'000'000;
  double tokens_ = kCapacity;
  std::int64_t last_us_ = 0;
};

struct ViewDesktop {
  App::Impl* app = nullptr;
  WebView handle;
  DesktopBehaviour options;
  std::string start_origin;  // origin of the page the window was opened on
  HandOutLimiter limiter;
  // When the user last pressed a key or a button in the web view (monotonic microseconds; 0:
  // never). These come from the display server: page script cannot make them.
  std::int64_t last_user_input_us = 0;

  // Whether the access policy gives documents of `origin` any rights in this web view.
  bool admitted(std::string_view origin) const;
  // Whether the top-level frame may show a document of `origin`: an admitted or local one, the
  // window's own page's, or one of the extra top-level origins.
  bool may_show_on_top(std::string_view origin) const;
  // A user's key or button press in the web view within the last `window_us`.
  bool user_acted_within(std::int64_t window_us) const;
};

// The web view's record, made on first use (records input from then on); null for a web view
// whose window switched none of the behaviour on.
ViewDesktop* view_desktop(WebKitWebView* view);
ViewDesktop& attach_view_desktop(App::Impl& app, WebKitWebView* view, const WebView& handle,
                                 const WindowDescription& description, std::string_view address);

// The serialized origin of an address ("null" when it has none or does not parse).
std::string origin_of(std::string_view address);
// The origin of the document that made a request, from its Referer header; empty when the
// request carries none (a no-referrer policy, or a request the engine made by itself).
std::string requester_origin(WebKitURIRequest* request);

// Starts the desktop's opener (`xdg-open <argument>`), by program name with an argument list,
// not waited for, with no descriptor of ours but the standard streams (input and output from
// /dev/null). False when it could not be started.
bool hand_to_desktop(const std::string& argument);

}  // namespace shell::detail
