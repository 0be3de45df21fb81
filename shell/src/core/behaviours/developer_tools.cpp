// Developer tools for the people who build the pages: the engine's inspector (F12 and
// Ctrl+Shift+I open and close it, the context menu offers "Inspect Element"), in a window of its
// own so that the page keeps its size, and the console messages of every frame copied to
// standard error, one line each with the frame's origin:
//
//   console.warn https://panel.example.org: the message, its arguments joined by spaces
//
// A program switches this on for its developers' builds only: a window without it has the
// inspector off in the engine's settings and none of these keys, menu items or scripts.
//
// The engine reports console messages to no one in this process, so two scripts carry them: one
// in the page's world wraps the console's functions (console_capture.js), one in the behaviours'
// world adds the origin the engine records for the frame and posts the message here
// (console_relay.js), where page script cannot post. What a page logs is its own text: each
// line is escaped (a line break, a terminal's escape sequence or a direction override shows as
// an escape, never acts) and cut to kMaxLineBytes, and a page that logs without end gets a burst
// of lines, then a few a second, the rest counted in "console: N messages of <origin> left out".
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "behaviour.hpp"
#include "console_capture_js.hpp"
#include "console_relay_js.hpp"
#include "frame_scripts.hpp"
#include "gsupport/record.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-developer-tools";
constexpr const char* kConsoleHandler = "shellConsole";
constexpr const char* kConsoleEvent = "shell-console-message";
// What one frame's scripts hand on at most: characters of a message, and messages in a burst
// and then each second.
constexpr int kScriptMaxChars = 2000;
constexpr int kScriptBurst = 100;
constexpr int kScriptPerSecond = 20;
// And what reaches standard error from all the frames of a web view together.
constexpr std::size_t kMaxLineBytes = 1000;
constexpr double kBurst = 200;
constexpr double kPerSecond = 40;
// Origins whose left-out messages are counted one by one; more are counted together.
constexpr std::size_t kMaxCountedOrigins = 32;

struct DeveloperTools {
  DeveloperTools() = default;
  DeveloperTools(const DeveloperTools&) = delete;
  DeveloperTools& operator=(const DeveloperTools&) = delete;
  ~DeveloperTools() { g_clear_handle_id(&flush, g_source_remove); }

  double tokens = kBurst;
  std::int64_t last_us = 0;
  std::map<std::string, unsigned long long> left_out;  // by origin
  guint flush = 0;
};

DeveloperTools* tools_of(gpointer view) {
  return glib::attached_record<DeveloperTools>(view, kRecordKey);
}

void append_escape(std::string& out, gunichar c) {
  char buffer[16];
  if (c < 0x80)
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
  else
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
  out += buffer;
}

// `text` as one line that shows every character and acts on none, at most kMaxLineBytes.
std::string line_text(std::string_view text) {
  g_autofree gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out;
  for (const char* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    const std::size_t before = out.size();
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
             (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
             c == 0x200f || c == 0x061c)
      append_escape(out, c);
    else
      out.append(p, g_utf8_next_char(p) - p);
    if (out.size() > kMaxLineBytes) {
      out.resize(before);
      out += "…";
      break;
    }
  }
  return out;
}

void write_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void count_left_out(DeveloperTools& tools, const std::string& origin, unsigned long long count) {
  auto found = tools.left_out.find(origin);
  if (found == tools.left_out.end() && tools.left_out.size() >= kMaxCountedOrigins) {
    tools.left_out["(other origins)"] += count;
    return;
  }
  tools.left_out[origin] += count;
}

void write_left_out(DeveloperTools& tools) {
  for (const auto& [origin, count] : tools.left_out) {
    write_line("console: " + std::to_string(count) +
               (count == 1 ? " message of " : " messages of ") + line_text(origin) + " left out\n");
  }
  tools.left_out.clear();
}

gboolean on_flush(gpointer data) {
  auto& tools = *static_cast<DeveloperTools*>(data);
  tools.flush = 0;
  write_left_out(tools);
  return G_SOURCE_REMOVE;
}

bool take_token(DeveloperTools& tools) {
  const std::int64_t now = g_get_monotonic_time();
  if (tools.last_us != 0 && now > tools.last_us)
    tools.tokens = std::min(
        kBurst, tools.tokens + static_cast<double>(now - tools.last_us) / 1e6 * kPerSecond);
  tools.last_us = now;
  if (tools.tokens < 1) return false;
  tools.tokens -= 1;
  return true;
}

bool is_level(std::string_view level) {
  for (std::string_view known : {"log", "info", "debug", "warn", "error"})
    if (level == known) return true;
  return false;
}

// A message of the relay: "<level> <origin> <text>", or "dropped <origin> <count>" for the
// messages it left out itself. The origin is the relay's, never the page's.
void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                        WebKitWebView* view) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  DeveloperTools* tools = tools_of(view);
  if (tools == nullptr || !jsc_value_is_string(message)) return;
  g_autofree gchar* raw = jsc_value_to_string(message);
  const std::string_view text(raw);
  const std::size_t first = text.find(' ');
  if (first == std::string_view::npos) return;
  const std::size_t second = text.find(' ', first + 1);
  if (second == std::string_view::npos) return;
  const std::string_view level = text.substr(0, first);
  const std::string origin(text.substr(first + 1, second - first - 1));
  const std::string_view body = text.substr(second + 1);
  if (level == "dropped") {
    unsigned long long count = 0;
    for (char c : body) {
      if (c < '0' || c > '9' || count > 1'000'000'000'000ULL) return;
      count = count * 10 + static_cast<unsigned>(c - '0');
    }
    count_left_out(*tools, origin, count);
  } else if (!is_level(level)) {
    return;
  } else if (take_token(*tools)) {
    if (!tools->left_out.empty()) write_left_out(*tools);
    write_line("console." + std::string(level) + " " + line_text(origin) + ": " + line_text(body) +
               "\n");
    return;
  } else {
    count_left_out(*tools, origin, 1);
  }
  if (tools->flush == 0) tools->flush = g_timeout_add(1000, on_flush, tools);
}

// The inspector in its own window: asked to dock into the page's window, it goes out of it as
// soon as it is there.
gboolean detach_inspector(gpointer inspector) {
  webkit_web_inspector_detach(WEBKIT_WEB_INSPECTOR(inspector));
  return G_SOURCE_REMOVE;
}

gboolean on_attach(WebKitWebInspector* inspector, gpointer) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, detach_inspector, g_object_ref(inspector),
                  g_object_unref);
  return FALSE;
}

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  if (tools_of(view) == nullptr) return FALSE;
  const Shortcut key = shortcut_of(event);
  if (key.other) return FALSE;
  const bool f12 = key.keyval == GDK_KEY_F12 && !key.control && !key.shift;
  const bool ctrl_shift_i = key.keyval == GDK_KEY_i && key.control && key.shift;
  if (!f12 && !ctrl_shift_i) return FALSE;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(view));
  if (webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return TRUE;
}

}  // namespace

void install_developer_tools(BehaviourContext& context) {
  glib::attach_record(context.view, kRecordKey, std::make_unique<DeveloperTools>());
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(context.view), TRUE);
  g_signal_connect(webkit_web_view_get_inspector(context.view), "attach", G_CALLBACK(on_attach),
                   nullptr);
  g_signal_connect_object(context.window, "key-press-event", G_CALLBACK(on_window_key),
                          context.view, GConnectFlags(0));

  const std::string max_chars = std::to_string(kScriptMaxChars);
  add_page_world_script(
      context.view,
      fill_script(std::string_view(embedded::console_capture_js, embedded::console_capture_js_size),
                  {{"EVENT", kConsoleEvent}, {"MAX_CHARS", max_chars}}));
  add_frame_script(
      context.view,
      fill_script(std::string_view(embedded::console_relay_js, embedded::console_relay_js_size),
                  {{"HANDLER", kConsoleHandler},
                   {"EVENT", kConsoleEvent},
                   {"MAX_CHARS", max_chars},
                   {"BURST", std::to_string(kScriptBurst)},
                   {"PER_SECOND", std::to_string(kScriptPerSecond)}}),
      kConsoleHandler, on_console_message);
}

}  // namespace shell::detail
