// The built-in interfaces `window` and `webview` without a display: stand-in windows and web
// views answer the queries, and each operation is called for the caller's own window, for
// another one by label, for a label that names nothing, and with arguments of the wrong kind.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builtins/registry.hpp"
#include "calls/resource_table.hpp"
#include "page_api_router_support.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"

namespace {

using shell::Monitor;
using shell::Position;
using shell::Size;
using shell::Theme;

// Answers web view queries from public fields that a test sets directly. The label is no part of
// it: FakeApp supplies that from the map key when it builds the handle.
class FakeWebView final : public shell::WebViewQueries {
 public:
  std::string uri() const override { return "https://panel.vimel.test/"; }
  Position position() const override { return at; }
  Size size() const override { return extent; }
  Position at;
  Size extent;
};

// Each query but `webviews` returns a field, so a test changes the state of a window by assigning
// to it. The defaults describe a light, unfocused, hidden window at scale 1 with no monitors, so
// the fixture only has to set what differs from that.
class FakeWindow final : public shell::WindowQueries {
 public:
  std::string title() const override { return title_text; }
  double scale_factor() const override { return scale; }
  Position inner_position() const override { return inner_at; }
  Position outer_position() const override { return outer_at; }
  Size inner_size() const override { return inner; }
  Size outer_size() const override { return outer; }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_minimized() const override { return minimized; }
  bool is_maximized() const override { return maximized; }
  bool is_focused() const override { return focused; }
  bool is_decorated() const override { return decorated; }
  bool is_resizable() const override { return resizable; }
  bool is_visible() const override { return visible; }
  Theme theme() const override { return colours; }
  std::optional<Monitor> current_monitor() const override { return current; }
  std::optional<Monitor> primary_monitor() const override { return primary; }
  std::vector<Monitor> available_monitors() const override { return monitors; }
  std::vector<shell::WebView> webviews() const override { return {}; }
  // The interface declares this operation const, so `maximized` has to be mutable. Flipping the
  // field lets a later `window.is_maximized` call see the change.
  void toggle_maximize() const override { maximized = !maximized; }

  std::string title_text;
  double scale = 1;
  Position inner_at, outer_at;
  Size inner, outer;
  bool fullscreen = false, minimized = false, decorated = false, resizable = false;
  bool focused = false, visible = false;
  mutable bool maximized = false;
  Theme colours = Theme::kLight;
  std::optional<Monitor> current, primary;
  std::vector<Monitor> monitors;
};

// An application with the windows and web views of a test, by label.
class FakeApp final : public shell::testing::NullBackend {
 public:
  std::optional<shell::Window> window(std::string_view label) override {
    // The map compares plain std::string keys, and a string_view does not convert to one
    // implicitly, hence the explicit copy.
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return std::nullopt;
    // The handle gets only a weak_ptr, so the map entry decides how long the window lives. Erasing
    // the entry leaves handles that were given out earlier with nothing to lock.
    return shell::Window(it->first, std::weak_ptr<const shell::WindowQueries>(it->second));
  }
  std::optional<shell::WebView> webview(std::string_view label) override {
    auto it = views.find(std::string(label));
    if (it == views.end()) return std::nullopt;
    return shell::WebView(it->first, it->first, 7,
                          std::weak_ptr<const shell::WebViewQueries>(it->second));
  }
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::map<std::string, std::shared_ptr<FakeWebView>> views;
};

// Builds a 1920x1080 monitor at height 0. The work area starts 30 lower and is 30 shorter, so both
// end at the same bottom edge (30 + 1050 = 1080).
Monitor monitor(const char* name, int x, double scale) {
  Monitor m;
  // A null name leaves the field as constructed, which the `primary_monitor` case expects to come
  // out as JSON null.
  if (name) m.name = name;
  m.position = {x, 0};
  m.size = {1920, 1080};
  m.work_area_position = {x, 30};
  m.work_area_size = {1920, 1050};
  m.scale_factor = scale;
  return m;
}

// The JSON for `monitor("DP-1", 0, 2)`. Answers are compared as text, so key order, the lack of
// spaces and the scale written as 2 rather than 2.0 all matter.
const char* const kMonitorMain =
    R"({"name":"DP-1","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
    R"("work_area":{"position":{"x":0,"y":30},"size":{"width":1920,"height":1050}},)"
    R"("scale_factor":2})";

// One row for `check_labels`. The operation has no interface prefix, and in the web view table
// `other` holds the answer for the view labelled "side".
struct Case {
  const char* operation;
  const char* own;    // the answer for the caller's window
  const char* other;  // the answer for the window labelled "other"
};

// These answers mirror the values set in the fixture's constructor, so change both together. The
// two answers differ in every row, which makes an operation that answers for the wrong window
// fail. An absent monitor is "null", while an empty monitor list is "[]".
const Case kWindowCases[] = {
    {"scale_factor", "2", "1"},
    {"inner_position", R"({"x":10,"y":-20})", R"({"x":0,"y":0})"},
    {"outer_position", R"({"x":9,"y":-44})", R"({"x":0,"y":0})"},
    {"inner_size", R"({"width":1280,"height":800})", R"({"width":640,"height":480})"},
    {"outer_size", R"({"width":1282,"height":825})", R"({"width":640,"height":480})"},
    {"is_fullscreen", "true", "false"},
    {"is_minimized", "false", "true"},
    {"is_maximized", "false", "true"},
    {"is_focused", "true", "false"},
    {"is_decorated", "true", "false"},
    {"is_resizable", "true", "false"},
    {"is_visible", "true", "false"},
    {"title", R"("همیاری \"q\"")", R"("other")"},
    {"theme", R"("dark")", R"("light")"},
    {"current_monitor", kMonitorMain, "null"},
    {"primary_monitor",
     R"({"name":null,"position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
     R"("work_area":{"position":{"x":0,"y":30},"size":{"width":1920,"height":1050}},)"
     R"("scale_factor":2})",
     "null"},
    {"available_monitors",
     R"([{"name":"DP-1","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
     R"("work_area":{"position":{"x":0,"y":30},"size":{"width":1920,"height":1050}},)"
     R"("scale_factor":2},)"
     R"({"name":"HDMI-2","position":{"x":1920,"y":0},"size":{"width":1920,"height":1080},)"
     R"("work_area":{"position":{"x":1920,"y":30},"size":{"width":1920,"height":1050}},)"
     R"("scale_factor":1.5}])",
     "[]"},
};

// The `label` row has no matching field in FakeWebView: its answers are the keys of the `views`
// map.
const Case kWebViewCases[] = {
    {"position", R"({"x":0,"y":0})", R"({"x":8,"y":16})"},
    {"size", R"({"width":1280,"height":800})", R"({"width":320,"height":200})"},
    {"label", R"("main")", R"("side")"},
};

// GoogleTest builds a new fixture for each test, so toggled states and cleared maps do not carry
// over from one test to the next.
class WindowInterfaceTest : public ::testing::Test {
 protected:
  WindowInterfaceTest() : backend_(std::make_shared<FakeApp>()), pool_(main_queue_.pool()) {
    auto main = std::make_shared<FakeWindow>();
    main->title_text = "همیاری \"q\"";
    main->scale = 2;
    main->inner_at = {10, -20};
    main->outer_at = {9, -44};
    main->inner = {1280, 800};
    main->outer = {1282, 825};
    main->fullscreen = true;
    main->focused = true;
    main->decorated = true;
    main->resizable = true;
    main->visible = true;
    main->colours = Theme::kDark;
    main->current = monitor("DP-1", 0, 2);
    // The current monitor has a name and the primary one has none, so both encodings of the name
    // are covered.
    main->primary = monitor(nullptr, 0, 2);
    main->monitors = {*main->current, monitor("HDMI-2", 1920, 1.5)};
    auto other = std::make_shared<FakeWindow>();
    other->title_text = "other";
    other->inner = {640, 480};
    other->outer = {640, 480};
    other->minimized = true;
    other->maximized = true;
    // Once the constructor returns, its local pointers are gone and the maps are the only owners.
    // The closed-window test relies on this: clearing the maps destroys the objects.
    backend_->windows = {{"main", main}, {"other", other}};
    auto view = std::make_shared<FakeWebView>();
    view->at = {0, 0};
    view->extent = {1280, 800};
    auto side = std::make_shared<FakeWebView>();
    side->at = {8, 16};
    side->extent = {320, 200};
    backend_->views = {{"main", view}, {"side", side}};
  }

  // Calls `command` as the page in the window and web view "main" would.
  shell::testing::RecordingResponder call(const std::string& command, std::string payload,
                                          bool bytes = false) {
    shell::testing::RecordingResponder responder;
    shell::AppHandle app(backend_);
    auto handler = interfaces_.find(command);
    EXPECT_NE(handler, nullptr) << command;
    // EXPECT_NE does not stop the function, and GoogleTest's fatal assertions cannot be used where
    // a value is returned, so this check keeps a null handler from being called.
    if (handler == nullptr) return responder;
    // Both lookups are dereferenced unchecked, so "main" must still be in both maps whenever
    // `call` is used.
    shell::detail::Caller caller{"https://panel.vimel.test", *app.window("main"),
                                 *app.webview("main"), true, "token"};
    shell::Invocation invocation{command,
                                 bytes ? shell::Payload::bytes(std::move(payload))
                                       : shell::Payload::json(std::move(payload)),
                                 app,
                                 caller.window,
                                 caller.webview,
                                 responder.reply(command)};
    shell::detail::AppInfo info{"Vimel-volunteer", "1.0.0", "io.vimel.desktop.volunteer"};
    shell::detail::BuiltinServices services{info, bus_, *pool_, resources_};
    shell::detail::BuiltinCall builtin{caller, invocation, services};
    handler(builtin);
    // The count is read as soon as the handler returns, so an operation has to answer exactly once
    // and before returning.
    EXPECT_EQ(responder.answers, 1) << command;
    return responder;
  }

  // Every operation with each kind of label argument, and what each must answer.
  void check_labels(const std::string& interface, const Case& c, const std::string& other_label) {
    const std::string command = interface + "." + c.operation;
    auto own = call(command, "{}");
    EXPECT_TRUE(own.resolved) << command << ": " << own.text;
    EXPECT_EQ(own.text, c.own) << command;
    // Null counts as absent: the caller's own again.
    EXPECT_EQ(call(command, R"({"label":null})").text, c.own) << command;

    // The label is spliced in unescaped: "side" gives {"label":"side"}. A label with a quote or
    // backslash would break the JSON.
    auto other = call(command, R"({"label":")" + other_label + R"("})");
    EXPECT_TRUE(other.resolved) << command << ": " << other.text;
    EXPECT_EQ(other.text, c.other) << command;

    auto unknown = call(command, R"({"label":"nope"})");
    EXPECT_FALSE(unknown.resolved) << command;
    EXPECT_EQ(unknown.text, interface + " nope not found") << command;

    const std::string bad_prefix = "invalid args `label` for command `" + command + "`: ";
    // The array holds a label that exists, so unwrapping a single element instead of rejecting it
    // would fail here.
    for (const char* payload : {R"({"label":5})", R"({"label":["main"]})", R"({"label":true})"}) {
      auto bad = call(command, payload);
      EXPECT_FALSE(bad.resolved) << command << " " << payload;
      // `rfind` with position 0 can match only at the start, so this is a prefix check that leaves
      // the rest of the message open.
      EXPECT_EQ(bad.text.rfind(bad_prefix + "invalid type: ", 0), 0u) << bad.text;
    }
    // A byte payload must be rejected, not treated like an absent label. Only the shorter prefix
    // is checked, so the reason may differ from "invalid type".
    auto bytes = call(command, "\x01\x02", true);
    EXPECT_FALSE(bytes.resolved) << command;
    EXPECT_EQ(bytes.text.rfind(bad_prefix, 0), 0u) << bytes.text;
  }

  std::shared_ptr<FakeApp> backend_;
  shell::detail::InterfaceRegistry interfaces_ = shell::detail::builtin_interfaces();
  shell::testing::RecordingBus bus_;
  shell::detail::ResourceTable resources_;
  // Must stay declared before `pool_`, which is initialised from it; members are initialised in
  // declaration order.
  shell::testing::MainQueue main_queue_;
  std::shared_ptr<shell::detail::WorkerPool> pool_;
};

}  // namespace

TEST_F(WindowInterfaceTest, WindowQueriesAnswerForOwnOtherAndUnknownLabels) {
  for (const Case& c : kWindowCases) check_labels("window", c, "other");
}

TEST_F(WindowInterfaceTest, WebViewQueriesAnswerForOwnOtherAndUnknownLabels) {
  for (const Case& c : kWebViewCases) check_labels("webview", c, "side");
}

// "main" starts unmaximized and "other" maximized. The first call makes both true, the second
// clears only "other", and the third clears "main" again. Checking the untouched window after the
// first two calls shows that the label picks the target.
TEST_F(WindowInterfaceTest, ToggleMaximizeFlipsTheNamedWindowOnly) {
  auto toggled = call("window.toggle_maximize", "{}");
  EXPECT_TRUE(toggled.resolved);
  EXPECT_EQ(toggled.text, "null");
  EXPECT_TRUE(backend_->windows["main"]->maximized);
  EXPECT_TRUE(backend_->windows["other"]->maximized);
  EXPECT_EQ(call("window.is_maximized", "{}").text, "true");

  EXPECT_EQ(call("window.toggle_maximize", R"({"label":"other"})").text, "null");
  EXPECT_FALSE(backend_->windows["other"]->maximized);
  EXPECT_TRUE(backend_->windows["main"]->maximized);

  EXPECT_EQ(call("window.toggle_maximize", "{}").text, "null");
  EXPECT_FALSE(backend_->windows["main"]->maximized);
  EXPECT_EQ(call("window.toggle_maximize", R"({"label":"nope"})").text, "window nope not found");
  EXPECT_EQ(call("window.toggle_maximize", R"({"label":1})").text.rfind("invalid args `label`", 0),
            0u);
}

TEST_F(WindowInterfaceTest, AWindowClosedUnderTheCallerAnswersNotFound) {
  // The handles outlive what they name: once the window and web view are gone, every query
  // rejects instead of answering stale values.
  shell::AppHandle app(backend_);
  // The handles are taken while the maps are still filled, since a lookup after the clearing would
  // return nullopt.
  shell::Window window = *app.window("main");
  shell::WebView view = *app.webview("main");
  backend_->windows.clear();
  backend_->views.clear();
  shell::detail::Caller caller{"https://panel.vimel.test", window, view, true, "token"};
  for (const char* command : {"window.title", "window.inner_size", "window.toggle_maximize",
                              "webview.size", "webview.position", "webview.label"}) {
    shell::testing::RecordingResponder answer;
    // Built by hand because `call` looks "main" up again, which would fail now. The empty payload
    // makes each operation fall back on these expired handles.
    shell::Invocation invocation{command, shell::Payload::json("{}"), app, window,
                                 view,    answer.reply(command)};
    shell::detail::AppInfo info;
    shell::detail::BuiltinServices services{info, bus_, *pool_, resources_};
    shell::detail::BuiltinCall builtin{caller, invocation, services};
    interfaces_.find(command)(builtin);
    EXPECT_EQ(answer.answers, 1);
    EXPECT_FALSE(answer.resolved) << command;
    // Cuts the command at the dot: "webview.size" gives "webview", so the expected answer is
    // "webview main not found". This holds for `webview.label` too, although the handle was built
    // with its label.
    const std::string interface = std::string(command).substr(0, std::string(command).find('.'));
    EXPECT_EQ(answer.text, interface + " main not found") << command;
  }
}
