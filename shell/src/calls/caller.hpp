// Who made a page call, as the transport established it (never as the page says).
#pragma once

#include <string_view>

#include "shell/window.hpp"

namespace shell::detail {

// Where a call came from, as the transport knows it (never as the page says).
struct Caller {
  std::string_view origin;  // serialized origin of the calling frame, as the engine records it
  Window window;            // the calling web view's window
  WebView webview;          // the calling web view
  bool top_frame = false;   // the call came from the view's top-level frame
  // Identifies the calling document's event channel; empty when the transport carries none
  // (then event.listen and event.unlisten are refused).
  std::string_view frame_token;
};

}  // namespace shell::detail
