// The window's keys: F5 and Ctrl+R reload, Ctrl+Shift+R and Shift+F5 reload bypassing the cache,
// Ctrl+plus / Ctrl+minus / Ctrl+0 and Ctrl+wheel zoom, Ctrl+Q closes the window (which ends the
// program as the close button does when it is the last one).
//
// The keys are taken before the page sees them. On a keyboard whose active layout is not a Latin
// one (Persian, say), the letters are read from the first layout, as browsers do, so Ctrl+R is
// the key that is R there.
//
// The zoom level is kept for the application in the state file "zoom-level" of its data folder
// (the identifier's folder under the user's data folder), and read when a window with these keys
// opens.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "state_file.hpp"

namespace shell::detail {
namespace {

constexpr std::array<double, 13> kZoomLevels = {0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
constexpr double kSame = 0.001;

struct KeysRecord {
  KeysRecord(GtkWindow* window, StateFile zoom_file)
      : window(window), zoom_file(std::move(zoom_file)) {}

  GtkWindow* window;  // owns the web view; outlives this record
  StateFile zoom_file;
  double smooth_scroll = 0;  // Ctrl+wheel deltas not yet turned into a zoom step
};

double clamp_zoom(double level) {
  if (!std::isfinite(level)) return 1.0;
  return std::clamp(level, kZoomLevels.front(), kZoomLevels.back());
}

double zoom_step(double current, int direction) {
  if (direction > 0) {
    for (double level : kZoomLevels)
      if (level > current + kSame) return level;
    return kZoomLevels.back();
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
    if (*it < current - kSame) return *it;
  return kZoomLevels.front();
}

double read_zoom(const StateFile& file) {
  const std::optional<std::string> text = file.read();
  if (!text) return 1.0;
  gchar* end = nullptr;
  const double level = g_ascii_strtod(text->c_str(), &end);
  if (end == text->c_str()) return 1.0;
  return clamp_zoom(level);
}

void write_zoom(const StateFile& file, double level) {
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(text, sizeof text, "%.2f", level);
  // Not being able to keep the level changes nothing else.
  (void)file.write(std::string(text) + "\n");
}

void set_zoom(WebKitWebView* view, KeysRecord& record, double level) {
  level = clamp_zoom(level);
  if (std::fabs(level - webkit_web_view_get_zoom_level(view)) < kSame) return;
  webkit_web_view_set_zoom_level(view, level);
  write_zoom(record.zoom_file, level);
}

enum class Action { kNone, kReload, kReloadBypassingCache, kZoomIn, kZoomOut, kZoomReset, kClose };

Action action_for(guint keyval, GdkModifierType state) {
  const bool control = state & GDK_CONTROL_MASK;
  const bool shift = state & GDK_SHIFT_MASK;
  const bool other = state & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);
  if (other) return Action::kNone;
  switch (keyval) {
    case GDK_KEY_F5:
    case GDK_KEY_Reload:
      if (control) return Action::kNone;
      return shift ? Action::kReloadBypassingCache : Action::kReload;
    case GDK_KEY_r:
    case GDK_KEY_R:
      if (!control) return Action::kNone;
      return shift ? Action::kReloadBypassingCache : Action::kReload;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return control ? Action::kZoomIn : Action::kNone;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return control ? Action::kZoomOut : Action::kNone;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return control && !shift ? Action::kZoomReset : Action::kNone;
    case GDK_KEY_q:
    case GDK_KEY_Q:
      return control && !shift ? Action::kClose : Action::kNone;
    default:
      return Action::kNone;
  }
}

// The key's meaning in the first layout, for layouts whose letters are not Latin.
guint first_layout_keyval(const GdkEventKey* event) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  guint keyval = 0;
  if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                           static_cast<GdkModifierType>(event->state), 0, &keyval,
                                           nullptr, nullptr, nullptr))
    return 0;
  return keyval;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto& record = *static_cast<KeysRecord*>(data);
  const auto state = static_cast<GdkModifierType>(event->state);
  Action action = action_for(event->keyval, state);
  if (action == Action::kNone && event->group != 0 && event->window != nullptr)
    action = action_for(first_layout_keyval(event), state);
  switch (action) {
    case Action::kNone:
      return FALSE;  // the page's, as before
    case Action::kReload:
    case Action::kReloadBypassingCache:
      // The window's first page instead when the top-level document is not one it may show.
      if (BehaviourContext* context = behaviour_context(view)) {
        context->reload(action == Action::kReloadBypassingCache);
      } else if (action == Action::kReload) {
        webkit_web_view_reload(view);
      } else {
        webkit_web_view_reload_bypass_cache(view);
      }
      break;
    case Action::kZoomIn:
      set_zoom(view, record, zoom_step(webkit_web_view_get_zoom_level(view), +1));
      break;
    case Action::kZoomOut:
      set_zoom(view, record, zoom_step(webkit_web_view_get_zoom_level(view), -1));
      break;
    case Action::kZoomReset:
      set_zoom(view, record, 1.0);
      break;
    case Action::kClose:
      gtk_window_close(record.window);
      break;
  }
  return TRUE;
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto& record = *static_cast<KeysRecord*>(data);
  int direction = 0;
  if (event->direction == GDK_SCROLL_UP) direction = +1;
  if (event->direction == GDK_SCROLL_DOWN) direction = -1;
  if (event->direction == GDK_SCROLL_SMOOTH) {
    // Touchpads send many small deltas: one step for each whole unit.
    record.smooth_scroll += event->delta_y;
    if (record.smooth_scroll <= -1) direction = +1;
    if (record.smooth_scroll >= 1) direction = -1;
    if (direction != 0) record.smooth_scroll = 0;
  }
  if (direction != 0)
    set_zoom(view, record, zoom_step(webkit_web_view_get_zoom_level(view), direction));
  return TRUE;  // a Ctrl+wheel never scrolls the page
}

}  // namespace

void install_desktop_keys(BehaviourContext& context) {
  WebKitWebView* view = context.view;
  auto& record =
      glib::attach_record(view, "shell-desktop-keys",
                          std::make_unique<KeysRecord>(
                              context.window, StateFile(context.app->data_folder, "zoom-level")));
  webkit_web_view_set_zoom_level(view, read_zoom(record.zoom_file));
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), &record);
  gtk_widget_add_events(GTK_WIDGET(view), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), &record);
}

}  // namespace shell::detail
