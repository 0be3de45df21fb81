// The zoom level the user can see: when the page's zoom level changes (Ctrl+plus, Ctrl+minus,
// Ctrl+0, Ctrl+wheel, the page API), the new level ("125 %") shows over the top of the page for
// about a second, then fades. The level the window opens with is not shown: it is no change.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "i18n/text.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-zoom-overlay";
constexpr guint kShownMs = 1000;

struct ZoomOverlay {
  ZoomOverlay() = default;
  ZoomOverlay(const ZoomOverlay&) = delete;
  ZoomOverlay& operator=(const ZoomOverlay&) = delete;
  ~ZoomOverlay() { g_clear_handle_id(&hide, g_source_remove); }

  GtkWidget* revealer = nullptr;  // the overlay's
  GtkWidget* label = nullptr;
  guint hide = 0;
  double shown_level = 0;
};

gboolean on_hide(gpointer data) {
  auto& overlay = *static_cast<ZoomOverlay*>(data);
  overlay.hide = 0;
  gtk_revealer_set_reveal_child(GTK_REVEALER(overlay.revealer), FALSE);
  return G_SOURCE_REMOVE;
}

void on_zoom_level(GObject* view, GParamSpec*, gpointer data) {
  auto& overlay = *static_cast<ZoomOverlay*>(data);
  const double level = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view));
  if (!std::isfinite(level) || std::fabs(level - overlay.shown_level) < 0.0005) return;
  overlay.shown_level = level;
  const auto percent = static_cast<unsigned>(std::lround(std::clamp(level, 0.0, 100.0) * 100));
  const std::string text = i18n::fill(_("{level} %"), {{"level", localized_number(percent)}});
  gtk_label_set_text(GTK_LABEL(overlay.label), text.c_str());
  gtk_widget_show(overlay.revealer);
  gtk_revealer_set_reveal_child(GTK_REVEALER(overlay.revealer), TRUE);
  g_clear_handle_id(&overlay.hide, g_source_remove);
  overlay.hide = g_timeout_add(kShownMs, on_hide, &overlay);
}

// Hidden once faded, so that it is nothing on the screen (and to a screen reader) in between.
void on_child_revealed(GObject* revealer, GParamSpec*, gpointer) {
  if (!gtk_revealer_get_child_revealed(GTK_REVEALER(revealer)) &&
      !gtk_revealer_get_reveal_child(GTK_REVEALER(revealer)))
    gtk_widget_hide(GTK_WIDGET(revealer));
}

}  // namespace

void install_zoom_overlay(BehaviourContext& context) {
  auto& overlay = glib::attach_record(context.view, kRecordKey, std::make_unique<ZoomOverlay>());
  overlay.shown_level = webkit_web_view_get_zoom_level(context.view);
  overlay.label = gtk_label_new("");
  GtkWidget* frame = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "osd");
  gtk_style_context_add_class(gtk_widget_get_style_context(overlay.label), "osd");
  gtk_widget_set_margin_start(overlay.label, 16);
  gtk_widget_set_margin_end(overlay.label, 16);
  gtk_widget_set_margin_top(overlay.label, 8);
  gtk_widget_set_margin_bottom(overlay.label, 8);
  gtk_container_add(GTK_CONTAINER(frame), overlay.label);
  overlay.revealer = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(overlay.revealer),
                                   GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
  gtk_container_add(GTK_CONTAINER(overlay.revealer), frame);
  gtk_widget_set_halign(overlay.revealer, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(overlay.revealer, GTK_ALIGN_START);
  gtk_widget_set_margin_top(overlay.revealer, 24);
  gtk_widget_show_all(frame);
  gtk_widget_set_no_show_all(overlay.revealer, TRUE);

  // Over what the window holds: into the overlay that is there already, or a new one.
  GtkWidget* holder = context.content;
  if (!GTK_IS_OVERLAY(holder)) {
    holder = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(holder), context.content);
    context.content = holder;
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(holder), overlay.revealer);
  // Clicks and the wheel go through to the page.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(holder), overlay.revealer, TRUE);

  g_signal_connect(overlay.revealer, "notify::child-revealed", G_CALLBACK(on_child_revealed),
                   nullptr);
  g_signal_connect(context.view, "notify::zoom-level", G_CALLBACK(on_zoom_level), &overlay);
}

}  // namespace shell::detail
