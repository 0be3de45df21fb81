// The record of a web view that the desktop behaviour modules share, and their small helpers.
#include "desktop_view.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "shell/url.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-view-desktop";
constexpr const char* kOpener = "xdg-open";

gboolean note_user_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ViewDesktop*>(data)->last_user_input_us = g_get_monotonic_time();
  return FALSE;  // the page gets the event as before
}

// The origin of `address` as the engine records it for a document: the local scheme's pages
// count as the local origin (a URL parser gives them an opaque one).
std::string document_origin(const App::Impl& app, std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed.ok()) return "null";
  if (parsed->scheme == app.context.local_scheme) return local_origin(app.context);
  return parsed->origin();
}

}  // namespace

bool HandOutLimiter::take(std::int64_t now_us) {
  if (last_us_ != 0 && now_us > last_us_)
    tokens_ = std::min(kCapacity, tokens_ + static_cast<double>(now_us - last_us_) / kRefillUs);
  last_us_ = now_us;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

bool ViewDesktop::admitted(std::string_view origin) const {
  if (origin.empty() || origin == "null") return false;
  return std::any_of(app->extensions.begin(), app->extensions.end(), [&](const auto& extension) {
    return extension->admits_origin(handle, origin);
  });
}

bool ViewDesktop::may_show_on_top(std::string_view origin) const {
  if (origin.empty() || origin == "null") return false;
  if (origin == local_origin(app->context) || origin == start_origin) return true;
  if (std::find(options.extra_top_origins.begin(), options.extra_top_origins.end(), origin) !=
      options.extra_top_origins.end())
    return true;
  return admitted(origin);
}

bool ViewDesktop::user_acted_within(std::int64_t window_us) const {
  return last_user_input_us != 0 && g_get_monotonic_time() - last_user_input_us <= window_us;
}

ViewDesktop* view_desktop(WebKitWebView* view) {
  return static_cast<ViewDesktop*>(g_object_get_data(G_OBJECT(view), kRecordKey));
}

ViewDesktop& attach_view_desktop(App::Impl& app, WebKitWebView* view, const WebView& handle,
                                 const WindowDescription& description, std::string_view address) {
  if (ViewDesktop* existing = view_desktop(view)) return *existing;
  auto* record = new ViewDesktop;
  record->app = &app;
  record->handle = handle;
  record->options = description.desktop;
  record->start_origin = document_origin(app, address);
  // Extra origins are compared as serialized origins.
  for (std::string& origin : record->options.extra_top_origins) origin = origin_of(origin);
  g_object_set_data_full(G_OBJECT(view), kRecordKey, record,
                         [](gpointer data) { delete static_cast<ViewDesktop*>(data); });
  g_signal_connect(view, "button-press-event", G_CALLBACK(note_user_input), record);
  g_signal_connect(view, "key-press-event", G_CALLBACK(note_user_input), record);
  g_signal_connect(view, "touch-event", G_CALLBACK(note_user_input), record);
  return *record;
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

bool hand_to_desktop(const std::string& argument) {
  if (argument.empty() || argument.find('\0') != std::string::npos) return false;
  // argv[1] is always a parsed absolute address or an absolute path, never an option.
  if (argument.front() == '-') return false;
  const gchar* argv[] = {kOpener, argument.c_str(), nullptr};
  // Without G_SPAWN_DO_NOT_REAP_CHILD the child is reaped by GLib; without
  // G_SPAWN_LEAVE_DESCRIPTORS_OPEN every descriptor above the standard streams is closed.
  g_autoptr(GError) error = nullptr;
  return g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                                G_SPAWN_STDOUT_TO_DEV_NULL),
                       nullptr, nullptr, nullptr, &error);
}

}  // namespace shell::detail
