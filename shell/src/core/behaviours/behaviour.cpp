// The context of a web view that the desktop behaviours share, and their small helpers.
#include "behaviour.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "gsupport/record.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-behaviour-context";

gboolean note_user_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<BehaviourContext*>(data)->last_user_input_us = g_get_monotonic_time();
  return FALSE;  // the page gets the event as before
}

}  // namespace

BehaviourContext& attach_behaviour_context(App::Impl& app, GtkWindow* window, WebKitWebView* view,
                                           const WebView& handle,
                                           const WindowDescription& description,
                                           std::string_view address) {
  auto& context = glib::attach_record(view, kRecordKey, std::make_unique<BehaviourContext>());
  context.app = &app;
  context.window = window;
  context.view = view;
  context.handle = handle;
  context.options = description.desktop;
  context.changes = WindowChanges::of(window);
  context.content = GTK_WIDGET(view);
  context.start_origin = context.document_origin(address);
  context.start_address = std::string(address);
  // Extra origins are compared as serialized origins.
  for (std::string& origin : context.options.extra_top_origins) origin = origin_of(origin);
  g_signal_connect(view, "button-press-event", G_CALLBACK(note_user_input), &context);
  g_signal_connect(view, "key-press-event", G_CALLBACK(note_user_input), &context);
  g_signal_connect(view, "touch-event", G_CALLBACK(note_user_input), &context);
  return context;
}

bool HandOutLimiter::take(std::int64_t now_us) {
  if (last_us_ != 0 && now_us > last_us_)
    tokens_ = std::min(kCapacity, tokens_ + static_cast<double>(now_us - last_us_) / kRefillUs);
  last_us_ = now_us;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

bool BehaviourContext::admitted(std::string_view origin) const {
  if (origin.empty() || origin == "null") return false;
  return std::any_of(app->extensions.begin(), app->extensions.end(), [&](const auto& extension) {
    return extension->admits_origin(handle, origin);
  });
}

bool BehaviourContext::may_show_on_top(std::string_view origin) const {
  if (origin.empty() || origin == "null") return false;
  if (origin == local_origin(app->context) || origin == start_origin) return true;
  if (std::find(options.extra_top_origins.begin(), options.extra_top_origins.end(), origin) !=
      options.extra_top_origins.end())
    return true;
  return admitted(origin);
}

bool BehaviourContext::user_acted_within(std::int64_t window_us) const {
  return last_user_input_us != 0 && g_get_monotonic_time() - last_user_input_us <= window_us;
}

std::string BehaviourContext::document_origin(std::string_view address) const {
  auto parsed = url::parse(address);
  if (!parsed.ok()) return "null";
  if (parsed->scheme == app->context.local_scheme) return local_origin(app->context);
  return parsed->origin();
}

BehaviourContext* behaviour_context(WebKitWebView* view) {
  return glib::attached_record<BehaviourContext>(view, kRecordKey);
}

std::string origin_of(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed.ok()) return "null";
  return parsed->origin();
}

std::string requester_origin(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (headers == nullptr) return {};
  const char* referer = soup_message_headers_get_one(headers, "Referer");
  if (referer == nullptr || *referer == '\0') return {};
  return origin_of(referer);
}

Shortcut shortcut_of(const GdkEventKey* event) {
  Shortcut key;
  const auto state = static_cast<GdkModifierType>(event->state);
  key.control = state & GDK_CONTROL_MASK;
  key.shift = state & GDK_SHIFT_MASK;
  key.other = state & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);
  key.keyval = gdk_keyval_to_lower(event->keyval);
  if (event->group != 0 && event->window != nullptr) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    guint first = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, state, 0, &first,
                                            nullptr, nullptr, nullptr))
      key.keyval = gdk_keyval_to_lower(first);
  }
  return key;
}

std::string localized_number(unsigned number) {
  char text[64];
  // glibc's "I" flag: the locale's own digits (Persian ones in fa_IR), ASCII ones elsewhere.
  // Clang does not know that flag (GCC does).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat"
#endif
  const int length = std::snprintf(text, sizeof text, "%Iu", number);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::to_string(number);
  return std::string(text, static_cast<std::size_t>(length));
}

void log_info(const BehaviourContext& context, std::string_view event,
              std::initializer_list<LogField> fields) {
  if (context.options.event_log && context.app->log) context.app->log->info(event, fields);
}

void log_warning(const BehaviourContext& context, std::string_view event,
                 std::initializer_list<LogField> fields) {
  if (context.options.event_log && context.app->log) context.app->log->warning(event, fields);
}

}  // namespace shell::detail
