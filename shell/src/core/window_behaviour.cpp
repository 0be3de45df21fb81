// The part of a window's desktop behaviour that lives in drops.cpp, web_process.cpp,
// load_failure.cpp and keys.cpp, switched on from the window's description.
#include "window_behaviour.hpp"

namespace shell::detail {

void install_window_behaviour(App::Impl& app, GtkWindow* window, WebKitWebView* view,
                              const WebView& handle, const DesktopBehaviour& behaviour) {
  if (behaviour.file_drops) install_file_drops(app, view, handle);
  if (behaviour.recover_web_process) install_web_process_recovery(view);
  if (behaviour.load_failure_page) install_load_failure_page(view);
  if (behaviour.desktop_keys) install_desktop_keys(app, window, view);
}

}  // namespace shell::detail
