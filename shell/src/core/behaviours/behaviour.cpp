// The context of a web view that the desktop behaviours share, and their small helpers.
#include "behaviour.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "frame_input_js.hpp"
#include "frame_scripts.hpp"
#include "gsupport/record.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

// Keeps a record of the user's recent presses for a web view, and decides from it and from a
// document's origin what that document may do. A press arrives in two steps: a GTK signal adds an
// entry to `presses`, then a message from the script in the document that got it adds that
// document's origin to the newest entry. The gesture tests read those entries through an origin
// rule that the caller passes in. attach_behaviour_context has to run first, since the signal
// handlers and the later lookups all use the record it makes.
constexpr const char* kRecordKey = "shell-behaviour-context";

// The handler of frame_input.js, the script that tells which document a press reached.
constexpr const char* kInputHandler = "shellUserInput";

// The time is noted for every event that arrives here, so double clicks and touch moves keep
// user_acted_within true although they add no entry to `presses`.
gboolean note_user_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* context = static_cast<BehaviourContext*>(data);
  context->last_user_input_us = g_get_monotonic_time();
  // One press each: not the double and triple clicks that follow a press, not a touch's moves.
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN) context->pressed(false);
  if (type == GDK_KEY_PRESS) context->pressed(true);
  return FALSE;  // the page gets the event as before
}

void on_input(WebKitUserContentManager*, WebKitJavascriptResult* result, WebKitWebView* view) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  BehaviourContext* context = behaviour_context(view);
  if (context == nullptr || !jsc_value_is_string(message)) return;
  g_autofree gchar* origin = jsc_value_to_string(message);
  context->press_reached(origin);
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
  // document_origin compares the scheme with the application's local one, so `app` has to be set
  // before this.
  context.start_origin = context.document_origin(address);
  context.start_address = std::string(address);
  // Extra origins are compared as serialized origins.
  for (std::string& origin : context.options.extra_top_origins) origin = origin_of(origin);
  // Handlers connected this way run before the web view's own handling of the event, so the entry
  // for a press exists before a document can tell of it.
  g_signal_connect(view, "button-press-event", G_CALLBACK(note_user_input), &context);
  g_signal_connect(view, "key-press-event", G_CALLBACK(note_user_input), &context);
  g_signal_connect(view, "touch-event", G_CALLBACK(note_user_input), &context);
  const std::string script =
      fill_script(std::string_view(embedded::frame_input_js, embedded::frame_input_js_size),
                  {{"HANDLER", kInputHandler}});
  add_frame_script(view, script, kInputHandler, on_input);
  return context;
}

void BehaviourContext::pressed(bool key) {
  // The ninth press drops the first. Serials keep counting, so a press can still be told from
  // others once its entry is gone.
  if (presses.size() >= kKeptPresses) presses.pop_front();
  UserPress press;
  press.serial = ++press_serial;
  press.at_us = g_get_monotonic_time();
  press.key = key;
  presses.push_back(std::move(press));
}

void BehaviourContext::press_reached(std::string_view origin) {
  // A document tells of a press after the display server reported it; a report without a press
  // of the last moments is no user's.
  constexpr std::int64_t kReportDelayUs = 2'000'000;
  // The report does not say which press it means, so it goes to the newest one: 1.5 s after that
  // press it counts, 2.5 s after it is dropped.
  if (presses.empty() || g_get_monotonic_time() - presses.back().at_us > kReportDelayUs) return;
  std::vector<std::string>& origins = presses.back().origins;
  if (origins.size() >= kMaxPressOrigins) return;
  if (std::find(origins.begin(), origins.end(), origin) == origins.end())
    origins.emplace_back(origin);
}

namespace {

// True for a press without origins as well, so a caller that needs a known document has to test
// for that itself, as last_press_in does.
bool reached_only(const BehaviourContext& context, const UserPress& press,
                  BehaviourContext::OriginTest allowed) {
  return std::all_of(press.origins.begin(), press.origins.end(),
                     [&](const std::string& origin) { return (context.*allowed)(origin); });
}

}  // namespace

// The newest press that is not skipped decides alone; an older, suitable one is not searched for.
// The pointer leads into `presses` and holds until pressed() drops that entry.
UserPress* BehaviourContext::last_press_in(OriginTest allowed, std::int64_t within_us) {
  const std::int64_t now = g_get_monotonic_time();
  for (auto it = presses.rbegin(); it != presses.rend(); ++it) {
    if (it->key && it->origins.empty()) continue;  // a key the window took for itself
    if (it->origins.empty() || !reached_only(*this, *it, allowed) || now - it->at_us > within_us)
      return nullptr;
    return &*it;
  }
  return nullptr;
}

// Example: a press in a foreign frame, then one in an allowed document 2 s later. The second
// passes last_press_in, but the answer stays false until the first is more than 5 s old, which is
// just over 3 s after the second.
bool BehaviourContext::gesture_in(OriginTest allowed) {
  if (last_press_in(allowed, kGestureSpanUs) == nullptr) return false;
  const std::int64_t now = g_get_monotonic_time();
  return std::none_of(presses.begin(), presses.end(), [&](const UserPress& press) {
    return now - press.at_us <= kGestureSpanUs && !reached_only(*this, press, allowed);
  });
}

void BehaviourContext::reload(bool bypass_cache) {
  const char* address = webkit_web_view_get_uri(view);
  // The null test comes first because a string_view cannot be made from a null pointer.
  if (address == nullptr || !may_show_on_top(document_origin(address))) {
    webkit_web_view_load_uri(view, start_address.c_str());
    return;
  }
  if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
}

// Starting full, two calls at 10.0 s succeed and a third is refused. A call at 10.5 s finds half a
// token and is refused, but the half is kept, so one at 11.0 s succeeds. If the time does not
// advance, nothing is added.
bool HandOutLimiter::take(std::int64_t now_us) {
  if (last_us_ != 0 && now_us > last_us_)
    tokens_ = std::min(kCapacity, tokens_ + static_cast<double>(now_us - last_us_) / kRefillUs);
  last_us_ = now_us;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

// One extension that admits the origin is enough; without extensions the answer is false.
bool BehaviourContext::admitted(std::string_view origin) const {
  if (origin.empty() || origin == "null") return false;
  return std::any_of(app->extensions.begin(), app->extensions.end(), [&](const auto& extension) {
    return extension->admits_origin(handle, origin);
  });
}

bool BehaviourContext::may_show_on_top(std::string_view origin) const {
  // This has to precede the comparisons: start_origin is itself "null" when the first address does
  // not parse, and would match every other such document.
  if (origin.empty() || origin == "null") return false;
  if (origin == local_origin(app->context) || origin == start_origin) return true;
  if (std::find(options.extra_top_origins.begin(), options.extra_top_origins.end(), origin) !=
      options.extra_top_origins.end())
    return true;
  return admitted(origin);
}

// Unlike may_show_on_top, this leaves out the extra top-level origins: being shown on top does not
// by itself let a document hand out addresses.
bool BehaviourContext::may_hand_out(std::string_view origin) const {
  if (origin.empty() || origin == "null") return false;
  return origin == local_origin(app->context) || origin == start_origin || admitted(origin);
}

bool BehaviourContext::user_acted_within(std::int64_t window_us) const {
  // Without the test for 0, "never" would count as recent input while the monotonic clock is still
  // low.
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

// No Referer gives an empty string and one that does not parse gives "null"; the origin rules
// above refuse both.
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
  // Ctrl+Shift+R arrives as a capital R and becomes r with `shift` set, so callers compare with
  // lower-case values.
  key.keyval = gdk_keyval_to_lower(event->keyval);
  if (event->group != 0 && event->window != nullptr) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    guint first = 0;
    // The modifiers stay in the translation, so a shifted sign such as the question mark is still
    // found. If it fails, the active layout's value stands.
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
  // A failed or cut-off conversion falls back to ASCII digits. Ten Persian digits take 20 bytes in
  // UTF-8, well within the buffer.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::to_string(number);
  return std::string(text, static_cast<std::size_t>(length));
}

void log_info(const BehaviourContext& context, std::string_view event,
              std::initializer_list<LogField> fields) {
  // The line is dropped without a word when the window's option is off or the application has no
  // log.
  if (context.options.event_log && context.app->log) context.app->log->info(event, fields);
}

void log_warning(const BehaviourContext& context, std::string_view event,
                 std::initializer_list<LogField> fields) {
  if (context.options.event_log && context.app->log) context.app->log->warning(event, fields);
}

}  // namespace shell::detail
