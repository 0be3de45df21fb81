#include "window_events.hpp"

#include <string>
#include <vector>

#include "window_registry.hpp"

namespace shell::detail {
namespace {

// When the frame clock does not tick (an unmapped or minimised window paints no frames), the
// collected changes go out after this long instead.
constexpr guint kUnpaintedFlushMs = 100;

// What the events report, read from the toolkit when a frame ends.
struct Snapshot {
  Size size;
  Position position;
  bool focused = false;
  Theme theme = Theme::kLight;
  int scale = 1;
};

Snapshot read(GtkWindow* window) {
  return {window_inner_size(window), window_outer_position(window), window_is_focused(window),
          window_theme(window), gtk_widget_get_scale_factor(GTK_WIDGET(window))};
}

class WindowEvents {
 public:
  WindowEvents(GtkWindow* window, std::string label, AppHandle app)
      : window_(window), label_(std::move(label)), app_(std::move(app)), last_(read(window)) {
    settings_ = GTK_SETTINGS(g_object_ref(gtk_widget_get_settings(GTK_WIDGET(window))));
    for (const char* signal :
         {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
      settings_handlers_.push_back(
          g_signal_connect(settings_, signal, G_CALLBACK(&WindowEvents::on_notify), this));
    }
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window))) {
      clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
      clock_handler_ =
          g_signal_connect(clock_, "after-paint", G_CALLBACK(&WindowEvents::on_frame_end), this);
    }
  }

  ~WindowEvents() { stop(); }

  // The window is being destroyed: nothing more is sent, and nothing outside the window calls
  // back into this any more.
  void stop() {
    stopped_ = true;
    for (gulong handler : settings_handlers_) g_signal_handler_disconnect(settings_, handler);
    settings_handlers_.clear();
    g_clear_object(&settings_);
    release_clock();
    g_clear_handle_id(&fallback_, g_source_remove);
  }

  // The frame clock goes with the window's surface, which the toolkit takes down before the
  // window's "destroy"; from then on the fallback alone flushes.
  void release_clock() {
    if (clock_handler_ != 0 && g_signal_handler_is_connected(clock_, clock_handler_))
      g_signal_handler_disconnect(clock_, clock_handler_);
    clock_handler_ = 0;
    g_clear_object(&clock_);
  }

  // Something may have changed: look at the end of the frame.
  void changed() {
    if (stopped_ || pending_) return;
    pending_ = true;
    if (clock_ != nullptr) gdk_frame_clock_request_phase(clock_, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    fallback_ = g_timeout_add(kUnpaintedFlushMs, &WindowEvents::on_fallback, this);
  }

  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WindowEvents*>(self)->changed();
    return FALSE;  // the toolkit still handles it
  }
  static gboolean on_state(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WindowEvents*>(self)->changed();
    return FALSE;
  }
  static void on_notify(GObject*, GParamSpec*, gpointer self) {
    static_cast<WindowEvents*>(self)->changed();
  }
  static void on_unrealize(GtkWidget*, gpointer self) {
    static_cast<WindowEvents*>(self)->release_clock();
  }
  static void on_destroy(GtkWidget*, gpointer self) { static_cast<WindowEvents*>(self)->stop(); }
  static void forget(gpointer self, GClosure*) { delete static_cast<WindowEvents*>(self); }

 private:
  static void on_frame_end(GdkFrameClock*, gpointer self) {
    auto* events = static_cast<WindowEvents*>(self);
    if (events->pending_) events->flush();
  }
  static gboolean on_fallback(gpointer self) {
    auto* events = static_cast<WindowEvents*>(self);
    events->fallback_ = 0;
    events->flush();
    return G_SOURCE_REMOVE;
  }

  // Sends what differs from what was sent last.
  void flush() {
    pending_ = false;
    g_clear_handle_id(&fallback_, g_source_remove);
    if (stopped_) return;
    const Snapshot now = read(window_);
    if (now.size != last_.size) {
      emit("window://resized", "{\"width\":" + std::to_string(now.size.width) +
                                   ",\"height\":" + std::to_string(now.size.height) + "}");
    }
    if (now.position != last_.position) {
      emit("window://moved", "{\"x\":" + std::to_string(now.position.x) +
                                 ",\"y\":" + std::to_string(now.position.y) + "}");
    }
    if (now.focused != last_.focused) emit("window://focus", now.focused ? "true" : "false");
    if (now.theme != last_.theme)
      emit("window://theme", now.theme == Theme::kDark ? "\"dark\"" : "\"light\"");
    if (now.scale != last_.scale) emit("window://scale", std::to_string(now.scale));
    last_ = now;
  }

  GtkWindow* window_;  // the watched window; this lives no longer than it
  // To the window's own pages: the payloads do not say which window they are about.
  void emit(std::string_view event, const std::string& payload) {
    app_.emit_to_window(label_, event, payload);
  }

  std::string label_;
  AppHandle app_;
  Snapshot last_;
  GtkSettings* settings_ = nullptr;
  std::vector<gulong> settings_handlers_;
  GdkFrameClock* clock_ = nullptr;
  gulong clock_handler_ = 0;
  guint fallback_ = 0;
  bool pending_ = false;
  bool stopped_ = false;
};

}  // namespace

void watch_window_events(GtkWindow* window, std::string label, const AppHandle& app) {
  auto* events = new WindowEvents(window, std::move(label), app);
  g_signal_connect(window, "configure-event", G_CALLBACK(&WindowEvents::on_configure), events);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&WindowEvents::on_state), events);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(&WindowEvents::on_notify), events);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&WindowEvents::on_notify), events);
  g_signal_connect(window, "unrealize", G_CALLBACK(&WindowEvents::on_unrealize), events);
  // The last handler to go: the window's own handlers above are gone with it, and this one's
  // closure deletes the watcher once the window drops its handlers.
  g_signal_connect_data(window, "destroy", G_CALLBACK(&WindowEvents::on_destroy), events,
                        &WindowEvents::forget, static_cast<GConnectFlags>(0));
}

}  // namespace shell::detail
