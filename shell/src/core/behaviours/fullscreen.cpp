// Full screen: F11 puts the window in full screen and takes it out again, and Esc takes it out
// too. The page's own Fullscreen API (a video's full-screen button) works as the engine does it:
// the window follows the page into full screen and out, and Esc leaves the page's full screen.
// When the user put the window in full screen, the page leaving its own full screen leaves the
// window where the user put it.
//
// The keys are the window's, before the focused widget sees them; Esc only while the window is
// in the user's full screen and the page has the keyboard (in the find bar, Esc closes the bar).
#include <memory>

#include "behaviour.hpp"
#include "gsupport/record.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-fullscreen";

struct Fullscreen {
  explicit Fullscreen(BehaviourContext& context) : context(&context) {}
  BehaviourContext* context;
  bool by_user = false;          // F11 put the window in full screen
  bool page_fullscreen = false;  // an element of the page is in full screen
  bool window_fullscreen = false;
};

Fullscreen* fullscreen_of(gpointer view) {
  return glib::attached_record<Fullscreen>(view, kRecordKey);
}

void leave(Fullscreen& fullscreen) {
  fullscreen.by_user = false;
  gtk_window_unfullscreen(fullscreen.context->window);
}

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  Fullscreen* fullscreen = fullscreen_of(view);
  if (fullscreen == nullptr) return FALSE;
  const Shortcut key = shortcut_of(event);
  if (key.control || key.shift || key.other) return FALSE;
  if (key.keyval == GDK_KEY_F11) {
    if (fullscreen->window_fullscreen) {
      leave(*fullscreen);
    } else {
      fullscreen->by_user = true;
      gtk_window_fullscreen(fullscreen->context->window);
    }
    return TRUE;
  }
  if (key.keyval == GDK_KEY_Escape && fullscreen->by_user && !fullscreen->page_fullscreen &&
      gtk_window_get_focus(fullscreen->context->window) == GTK_WIDGET(view)) {
    leave(*fullscreen);
    return TRUE;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer view) {
  Fullscreen* fullscreen = fullscreen_of(view);
  if (fullscreen == nullptr) return FALSE;
  fullscreen->window_fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  // Out of full screen by other means (the window manager, the page API): no longer the user's.
  if (!fullscreen->window_fullscreen) fullscreen->by_user = false;
  return FALSE;
}

gboolean on_enter_fullscreen(WebKitWebView*, gpointer data) {
  static_cast<Fullscreen*>(data)->page_fullscreen = true;
  return FALSE;  // the engine puts the window in full screen
}

gboolean on_leave_fullscreen(WebKitWebView*, gpointer data) {
  auto& fullscreen = *static_cast<Fullscreen*>(data);
  fullscreen.page_fullscreen = false;
  // In the user's full screen the window stays as it is; otherwise the engine takes it out.
  return fullscreen.by_user;
}

}  // namespace

void install_fullscreen_keys(BehaviourContext& context) {
  auto& fullscreen =
      glib::attach_record(context.view, kRecordKey, std::make_unique<Fullscreen>(context));
  g_signal_connect(context.view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), &fullscreen);
  g_signal_connect(context.view, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), &fullscreen);
  g_signal_connect_object(context.window, "key-press-event", G_CALLBACK(on_window_key),
                          context.view, GConnectFlags(0));
  g_signal_connect_object(context.window, "window-state-event", G_CALLBACK(on_window_state),
                          context.view, GConnectFlags(0));
}

}  // namespace shell::detail
