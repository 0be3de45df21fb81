#include "window_changes.hpp"

#include "gsupport/record.hpp"
#include "window_geometry.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-window-changes";
// When the frame clock does not tick (an unmapped or minimised window paints no frames), the
// collected changes go out after this long instead.
constexpr guint kUnpaintedFlushMs = 100;

}  // namespace

WindowChange read_window_change(GtkWindow* window) {
  WindowChange change;
  const Placement placement = window_placement(window);
  change.inner_size = placement.inner_size;
  change.outer_position = placement.outer_position;
  change.maximized = window_is_maximized(window);
  change.minimized = window_is_minimized(window);
  change.fullscreen = window_is_fullscreen(window);
  change.focused = window_is_focused(window);
  change.scale_factor = window_scale_factor(window);
  change.theme = window_theme(window);
  return change;
}

WindowChanges& WindowChanges::attach(GtkWindow* window) {
  auto& changes = glib::attach_record(window, kRecordKey, std::make_unique<WindowChanges>(window));
  g_signal_connect(window, "configure-event", G_CALLBACK(on_event), &changes);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_event), &changes);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_notify), &changes);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_notify), &changes);
  g_signal_connect(window, "unrealize", G_CALLBACK(on_unrealize), &changes);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &changes);
  return changes;
}

WindowChanges* WindowChanges::of(GtkWindow* window) {
  return glib::attached_record<WindowChanges>(window, kRecordKey);
}

WindowChanges::WindowChanges(GtkWindow* window) : window_(window) {}

WindowChanges::~WindowChanges() { stop(); }

void WindowChanges::start() {
  if (started_ || stopped_) return;
  started_ = true;
  last_ = read_window_change(window_);
  settings_ = glib::take_ref(gtk_widget_get_settings(GTK_WIDGET(window_)));
  for (const char* signal :
       {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
    settings_handlers_.push_back(
        g_signal_connect(settings_.get(), signal, G_CALLBACK(on_notify), this));
  }
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_))) {
    clock_ = glib::take_ref(clock);
    clock_handler_ = g_signal_connect(clock, "after-paint", G_CALLBACK(on_frame_end), this);
  }
}

void WindowChanges::observe(WindowObserver observer) {
  if (stopped_ || !observer) return;
  observers_.push_back(std::make_shared<WindowObserver>(std::move(observer)));
}

void WindowChanges::stop() {
  stopped_ = true;
  observers_.clear();
  for (gulong handler : settings_handlers_) g_signal_handler_disconnect(settings_.get(), handler);
  settings_handlers_.clear();
  settings_.reset();
  release_clock();
  g_clear_handle_id(&fallback_, g_source_remove);
}

void WindowChanges::release_clock() {
  if (clock_handler_ != 0 && g_signal_handler_is_connected(clock_.get(), clock_handler_))
    g_signal_handler_disconnect(clock_.get(), clock_handler_);
  clock_handler_ = 0;
  clock_.reset();
}

void WindowChanges::changed() {
  if (!started_ || stopped_ || pending_) return;
  pending_ = true;
  if (clock_) gdk_frame_clock_request_phase(clock_.get(), GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
  fallback_ = g_timeout_add(kUnpaintedFlushMs, on_fallback, this);
}

void WindowChanges::flush() {
  pending_ = false;
  g_clear_handle_id(&fallback_, g_source_remove);
  if (stopped_) return;
  const WindowChange now = read_window_change(window_);
  if (now == last_) return;
  last_ = now;
  // A copy: an observer may add another while it is called. An observer may also close the
  // window: the window, and with it this record, stay until the loop is done.
  const auto observers = observers_;
  const glib::ObjectPtr<GtkWindow> hold = glib::take_ref(window_);
  for (const auto& observer : observers) {
    if (stopped_) return;
    (*observer)(now);
  }
}

gboolean WindowChanges::on_event(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WindowChanges*>(self)->changed();
  return FALSE;  // the toolkit still handles it
}

void WindowChanges::on_notify(GObject*, GParamSpec*, gpointer self) {
  static_cast<WindowChanges*>(self)->changed();
}

void WindowChanges::on_unrealize(GtkWidget*, gpointer self) {
  static_cast<WindowChanges*>(self)->release_clock();
}

void WindowChanges::on_destroy(GtkWidget*, gpointer self) {
  static_cast<WindowChanges*>(self)->stop();
}

void WindowChanges::on_frame_end(GdkFrameClock*, gpointer self) {
  auto* changes = static_cast<WindowChanges*>(self);
  if (changes->pending_) changes->flush();
}

gboolean WindowChanges::on_fallback(gpointer self) {
  auto* changes = static_cast<WindowChanges*>(self);
  changes->fallback_ = 0;
  changes->flush();
  return G_SOURCE_REMOVE;
}

}  // namespace shell::detail
