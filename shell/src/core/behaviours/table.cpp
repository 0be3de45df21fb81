// The one table of the desktop behaviours: each DesktopBehaviour flag and the function that
// installs it. A new behaviour is a flag in shell/window.hpp, a file of this folder with its
// install function, its declaration in behaviour.hpp and one row here.
#include "behaviour.hpp"

namespace shell::detail {
namespace {

struct Behaviour {
  bool DesktopBehaviour::*flag;
  void (*install)(BehaviourContext& context);
};

// In the order they are installed.
constexpr Behaviour kBehaviours[] = {
    {&DesktopBehaviour::guard_top_navigation, install_navigation_guard},
    {&DesktopBehaviour::links_to_desktop, install_links_to_desktop},
    {&DesktopBehaviour::permission_policy, install_permission_policy},
    {&DesktopBehaviour::file_drops, install_file_drops},
    {&DesktopBehaviour::recover_web_process, install_web_process_recovery},
    {&DesktopBehaviour::load_failure_page, install_load_failure_page},
    {&DesktopBehaviour::desktop_keys, install_desktop_keys},
    {&DesktopBehaviour::managed_downloads, install_managed_downloads},
    // Its bar over the page, under the find bar (which takes the top of the window).
    {&DesktopBehaviour::opener_failure_bar, install_opener_failure_bar},
    // After the keys, which set the kept zoom level: that level is no change to show.
    {&DesktopBehaviour::zoom_indicator, install_zoom_overlay},
    {&DesktopBehaviour::find_in_page, install_find_bar},
    {&DesktopBehaviour::printing, install_printing},
    {&DesktopBehaviour::spell_checking, install_spell_checking},
    {&DesktopBehaviour::fullscreen_keys, install_fullscreen_keys},
    {&DesktopBehaviour::remember_size, install_window_size_memory},
    {&DesktopBehaviour::developer_tools, install_developer_tools},
    {&DesktopBehaviour::about_and_shortcuts, install_about_and_shortcuts},
    // Last: its context-menu handler sees the menu the others made.
    {&DesktopBehaviour::context_menu_labels, install_context_menu_labels},
};

}  // namespace

GtkWidget* install_desktop_behaviours(App::Impl& app, GtkWindow* window, WebKitWebView* view,
                                      const WebView& handle, const WindowDescription& description,
                                      std::string_view address) {
  const DesktopBehaviour& options = description.desktop;
  bool any = false;
  for (const Behaviour& behaviour : kBehaviours) any = any || options.*behaviour.flag;
  if (!any) return GTK_WIDGET(view);
  BehaviourContext& context =
      attach_behaviour_context(app, window, view, handle, description, address);
  for (const Behaviour& behaviour : kBehaviours)
    if (options.*behaviour.flag) behaviour.install(context);
  return context.content;
}

}  // namespace shell::detail
