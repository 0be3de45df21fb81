// The shell core's application with the real toolkit and web engine: the order of the engine
// modules' hooks, the set-up step's outcomes, exit requests from any thread, event emission and
// managed state. Needs a display and a private session bus; test_shell_core.py runs it under the
// end-to-end harness.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_internal.hpp"
#include "calls/resource_table.hpp"
#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "shell/page_api.hpp"
#include "shell/policy.hpp"

namespace {

using Log = std::vector<std::string>;

const char kPixels[16] = {};

shell::AppContext test_context(shell::AssetTable assets = shell::AssetTable()) {
  shell::Identity identity;
  identity.product_name = "Shell-core-test";
  identity.identifier = "org.example.shell-core-test";
  auto built = shell::AppContextBuilder()
                   .identity(identity)
                   .window_icon({2, 2, std::string_view(kPixels, sizeof kPixels)})
                   .assets(std::move(assets))
                   .local_scheme("probe")
                   .build();
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

// Records every hook into a log that outlives the application.
class RecordingExtension final : public shell::detail::Extension {
 public:
  RecordingExtension(std::shared_ptr<Log> log, std::string name, bool delivers)
      : log_(std::move(log)), name_(std::move(name)), delivers_(delivers) {}

  void on_attach(const shell::AppHandle& app) override {
    log_->push_back(name_ + ":attach");
    handle_ = std::make_unique<shell::AppHandle>(app);
  }
  void on_web_context(WebKitWebContext* context) override {
    log_->push_back(name_ + std::string(":web_context") + (context != nullptr ? "" : " null"));
  }
  void on_web_view(WebKitWebView* view, WebKitUserContentManager* content,
                   const shell::WebView& handle) override {
    log_->push_back(name_ + ":web_view " + handle.label() +
                    (content != nullptr ? "" : " no content"));
    last_view_ = view;
  }
  void on_web_view_destroyed(WebKitWebView* view) override {
    log_->push_back(name_ + ":destroyed" + (view == last_view_ ? "" : " other"));
  }
  bool emit(std::string_view event, std::string_view payload) override {
    log_->push_back(name_ + ":emit " + std::string(event) + " " + std::string(payload));
    return delivers_;
  }

  WebKitWebView* last_view_ = nullptr;

 private:
  std::shared_ptr<Log> log_;
  std::string name_;
  bool delivers_;
  std::unique_ptr<shell::AppHandle> handle_;
};

shell::WindowDescription window(std::string label) {
  shell::WindowDescription description;
  description.label = std::move(label);
  description.page = shell::LocalPage{"index.html"};
  description.title = "probe";
  description.inner_size = {320, 240};
  return description;
}

struct Counter {
  int value = 0;
};

TEST(ShellApp, HooksRunInOrderAndAnExitRequestFromAnotherThreadEndsTheLoop) {
  auto log = std::make_shared<Log>();
  shell::AppBuilder builder(test_context());
  auto* first = new RecordingExtension(log, "first", false);
  shell::detail::add_extension(builder, std::unique_ptr<shell::detail::Extension>(first));
  shell::detail::add_extension(builder, std::make_unique<RecordingExtension>(log, "second", true));
  std::thread exit_thread;
  builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
    log->push_back("setup");
    EXPECT_TRUE(app.state().manage(std::make_shared<Counter>(Counter{7})));
    auto made = app.create_window(window("probe"));
    if (!made.ok()) return shell::fail(shell::SetupError::failed(made.error()));
    EXPECT_EQ(made->label(), "probe");
    auto again = app.create_window(window("probe"));
    EXPECT_FALSE(again.ok());
    if (!again.ok()) {
      EXPECT_EQ(again.error(), "a window labelled \"probe\" already exists");
    }
    // Emission asks each module in turn until one delivers.
    EXPECT_TRUE(app.handle().emit("ev", "{\"n\":1}"));
    exit_thread = std::thread([handle = app.handle()] { EXPECT_TRUE(handle.request_exit(5)); });
    return {};
  });
  auto built = std::move(builder).build();
  ASSERT_TRUE(built.ok()) << built.error().reason;
  shell::App app = std::move(built).value();
  shell::AppHandle handle = app.handle();

  auto ran = app.run();
  exit_thread.join();
  ASSERT_TRUE(ran.ok()) << ran.error().text;
  EXPECT_EQ(*ran, 5);
  EXPECT_EQ(*log, (Log{"first:attach", "second:attach", "first:web_context", "second:web_context",
                       "setup", "first:web_view probe", "second:web_view probe",
                       "first:emit ev {\"n\":1}", "second:emit ev {\"n\":1}"}));

  // Managed state is the application's, reached the same way through a handle.
  ASSERT_NE(handle.state().get<Counter>(), nullptr);
  EXPECT_EQ(handle.state().get<Counter>()->value, 7);
  // The loop is gone: no exit can be requested any more, and a second run is refused.
  EXPECT_FALSE(handle.request_exit(1));
  EXPECT_FALSE(app.run().ok());

  log->clear();
  { shell::App gone = std::move(app); }
  EXPECT_EQ(*log, (Log{"first:destroyed", "second:destroyed"}));
  EXPECT_FALSE(handle.emit("ev", "{}"));
}

TEST(ShellApp, ClosingTheLastWindowEndsWithStatus0) {
  auto log = std::make_shared<Log>();
  shell::AppBuilder builder(test_context());
  auto* recorder = new RecordingExtension(log, "x", false);
  shell::detail::add_extension(builder, std::unique_ptr<shell::detail::Extension>(recorder));
  builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
    auto made = app.create_window(window("main"));
    if (!made.ok()) return shell::fail(shell::SetupError::failed(made.error()));
    // As the user's close button does, once the loop runs.
    g_idle_add(
        [](gpointer view) -> gboolean {
          gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
          return G_SOURCE_REMOVE;
        },
        recorder->last_view_);
    return {};
  });
  auto app = std::move(builder).build();
  ASSERT_TRUE(app.ok());
  auto ran = app->run();
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(*ran, 0);
  EXPECT_EQ(log->back(), "x:destroyed");
}

TEST(ShellApp, AnExitRequestedBeforeTheLoopTakesEffectAfterTheSetupStep) {
  shell::AppBuilder builder(test_context());
  bool setup_ran = false;
  builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
    setup_ran = true;
    auto made = app.create_window(window("main"));
    if (!made.ok()) return shell::fail(shell::SetupError::failed(made.error()));
    return {};
  });
  auto app = std::move(builder).build();
  ASSERT_TRUE(app.ok());
  EXPECT_TRUE(app->handle().request_exit(3));
  auto ran = app->run();
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(*ran, 3);
  EXPECT_TRUE(setup_ran);
}

TEST(ShellApp, AFailedSetupStepEndsTheLoopWithNoWindowLeft) {
  for (auto kind : {shell::SetupError::Kind::kFailed, shell::SetupError::Kind::kAborted}) {
    auto log = std::make_shared<Log>();
    shell::AppBuilder builder(test_context());
    shell::detail::add_extension(builder, std::make_unique<RecordingExtension>(log, "x", false));
    builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
      EXPECT_TRUE(app.create_window(window("main")).ok());
      return shell::fail(shell::SetupError{kind, "boom"});
    });
    auto app = std::move(builder).build();
    ASSERT_TRUE(app.ok());
    auto ran = app->run();
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().kind, kind);
    EXPECT_EQ(ran.error().text, "boom");
    // The window the step had built is gone before run() returned.
    EXPECT_EQ(log->back(), "x:destroyed");
  }
}

TEST(ShellApp, WindowDescriptionsAreChecked) {
  shell::AppBuilder builder(test_context());
  builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
    struct Case {
      shell::WindowDescription description;
      std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({window(""), "a window needs a label"});
    auto remote = window("a");
    remote.page = shell::RemotePage{"not a url"};
    cases.push_back({remote, "invalid page URL: missing-scheme-non-relative-URL"});
    auto escaping = window("b");
    escaping.page = shell::LocalPage{"https://evil.test/"};
    cases.push_back({escaping, "local page path \"https://evil.test/\" leaves the local scheme"});
    auto tiny = window("c");
    tiny.inner_size = {0, 10};
    cases.push_back({tiny, "window size must be positive"});
    for (const Case& c : cases) {
      auto made = app.create_window(c.description);
      EXPECT_FALSE(made.ok()) << c.error;
      if (!made.ok()) {
        EXPECT_EQ(made.error(), c.error);
      }
    }
    // Paths that climb out of the root stay inside the scheme (and are simply not found).
    auto climbing = window("d");
    climbing.page = shell::LocalPage{"../../etc/passwd"};
    EXPECT_TRUE(app.create_window(climbing).ok());
    app.handle().request_exit(0);
    return {};
  });
  auto app = std::move(builder).build();
  ASSERT_TRUE(app.ok());
  auto ran = app->run();
  ASSERT_TRUE(ran.ok());
}

}  // namespace

// ---- Public hooks and window handles -----------------------------------------------------------

TEST(ShellApp, HooksSeeTheEngineAndHandlesQueryTheLiveWindowOnly) {
  auto log = std::make_shared<Log>();
  shell::AppBuilder builder(test_context());
  builder.configure_web_context([log](WebKitWebContext* context) {
    log->push_back(std::string("web_context") + (WEBKIT_IS_WEB_CONTEXT(context) ? "" : " bad"));
  });
  builder.configure_web_view([log](WebKitWebView* view, const shell::WebView& handle) {
    log->push_back("web_view " + handle.label() + " in " + handle.window_label() +
                   (WEBKIT_IS_WEB_VIEW(view) ? "" : " bad"));
  });
  builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
    auto made = app.create_window(window("probe"));
    if (!made.ok()) return shell::fail(shell::SetupError::failed(made.error()));
    shell::Window handle = *made;
    EXPECT_TRUE(handle.is_open());
    EXPECT_EQ(handle.title(), std::optional<std::string>("probe"));
    std::vector<shell::WebView> views = handle.webviews();
    EXPECT_EQ(views.size(), 1u);
    shell::WebView view = views.empty() ? shell::WebView() : views.front();
    EXPECT_EQ(view.label(), "probe");
    EXPECT_NE(view.id(), 0u);
    EXPECT_TRUE(app.window("probe").has_value());
    EXPECT_TRUE(app.handle().window("probe").has_value());
    EXPECT_EQ(app.handle().windows().size(), 1u);
    auto second = app.create_window(window("second"));
    EXPECT_TRUE(second.ok());
    EXPECT_EQ(app.handle().windows().size(), 2u);
    if (second.ok()) {
      std::vector<shell::WebView> second_views = second->webviews();
      EXPECT_EQ(second_views.size(), 1u);
      if (!second_views.empty()) {
        EXPECT_NE(second_views.front().id(), view.id());
      }
    }
    // A change to the window shows in the handle, which asks the window and keeps no copy;
    // closed, the handles outlive the window and answer nothing.
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it != nullptr; it = it->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
      if (title != nullptr && std::string(title) == "probe") {
        gtk_window_set_title(GTK_WINDOW(it->data), "renamed");
        EXPECT_EQ(handle.title(), std::optional<std::string>("renamed"));
        gtk_widget_destroy(GTK_WIDGET(it->data));
        break;
      }
    }
    EXPECT_FALSE(handle.is_open());
    EXPECT_EQ(handle.title(), std::nullopt);
    EXPECT_TRUE(handle.webviews().empty());
    EXPECT_FALSE(view.is_open());
    EXPECT_EQ(view.uri(), std::nullopt);
    EXPECT_FALSE(app.window("probe").has_value());
    EXPECT_EQ(app.handle().windows().size(), 1u);
    app.handle().request_exit(0);
    return {};
  });
  auto app = std::move(builder).build();
  ASSERT_TRUE(app.ok());
  auto ran = app->run();
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(*log, (Log{"web_context", "web_view probe in probe", "web_view second in second"}));
}

// Window changes reach every observer as one snapshot per change, in the order observers were
// added; an observer may close the window; a closed window takes no observer.
TEST(ShellApp, WindowChangesReachEachObserverAsSnapshots) {
  using Snapshots = std::vector<shell::WindowChange>;
  auto first = std::make_shared<Snapshots>();
  auto closing = std::make_shared<Snapshots>();
  std::optional<shell::Window> handle;
  guint guard = 0;
  shell::AppBuilder builder(test_context());
  builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
    auto made = app.create_window(window("probe"));
    if (!made.ok()) return shell::fail(shell::SetupError::failed(made.error()));
    handle = *made;
    EXPECT_TRUE(
        handle->observe([first](const shell::WindowChange& now) { first->push_back(now); }));
    // The second observer closes the window once it has the size asked for below, which ends
    // the loop with status 0.
    EXPECT_TRUE(handle->observe([closing, window = *handle](const shell::WindowChange& now) {
      closing->push_back(now);
      if (now.inner_size != shell::Size{400, 300}) return;
      EXPECT_EQ(window.is_maximized(), now.maximized);
      EXPECT_EQ(window.scale_factor(), std::optional<double>(now.scale_factor));
      g_autoptr(GList) toplevels = gtk_window_list_toplevels();
      for (GList* it = toplevels; it != nullptr; it = it->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), "probe") == 0)
          gtk_widget_destroy(GTK_WIDGET(it->data));
    }));
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it != nullptr; it = it->next)
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), "probe") == 0)
        gtk_window_resize(GTK_WINDOW(it->data), 400, 300);
    // A window that never gets the size ends the test as a failure instead of hanging it.
    guard = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 30,
        [](gpointer handle) -> gboolean {
          static_cast<shell::AppHandle*>(handle)->request_exit(1);
          return G_SOURCE_REMOVE;
        },
        new shell::AppHandle(app.handle()),
        [](gpointer handle) { delete static_cast<shell::AppHandle*>(handle); });
    return {};
  });
  auto app = std::move(builder).build();
  ASSERT_TRUE(app.ok());
  auto ran = app->run();
  if (GSource* source = g_main_context_find_source_by_id(nullptr, guard)) g_source_destroy(source);
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(*ran, 0);  // the window closed; the guard did not fire
  ASSERT_FALSE(closing->empty());
  EXPECT_EQ(closing->back().inner_size, (shell::Size{400, 300}));
  EXPECT_EQ(*first, *closing);
  for (std::size_t i = 1; i < first->size(); ++i) EXPECT_NE((*first)[i], (*first)[i - 1]) << i;
  ASSERT_TRUE(handle.has_value());
  EXPECT_FALSE(handle->observe([](const shell::WindowChange&) {}));
}

// ---- Owned replies in the real engine ----------------------------------------------------------

// An asset table of HTML pages, compressed here as the build does for the program's own.
struct Pages {
  std::vector<std::string> paths;
  std::vector<std::string> compressed;
  std::vector<std::size_t> sizes;

  void add(std::string path, const std::string& html) {
    std::string out(BrotliEncoderMaxCompressedSize(html.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_TEXT, html.size(),
                                      reinterpret_cast<const uint8_t*>(html.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    paths.push_back(std::move(path));
    compressed.push_back(std::move(out));
    sizes.push_back(html.size());
  }
  shell::AssetTable table() const {
    std::vector<shell::Asset> assets;
    for (std::size_t i = 0; i < paths.size(); ++i)
      assets.push_back({paths[i], "text/html", compressed[i], sizes[i]});
    return shell::AssetTable(std::move(assets));
  }
};

// A policy that admits the local pages of the window "main" to `granted`; `commands` are the
// test program's own, each with its "allow-<command>" permission.
shell::policy::AccessPolicy local_page_policy(const std::vector<std::string>& commands,
                                              std::vector<std::string> granted) {
  shell::policy::PolicyDescription description;
  description.catalogues.push_back(shell::policy::builtin_catalogue());
  shell::policy::Catalogue program;
  for (const std::string& command : commands)
    program.permissions.push_back({"allow-" + command, {command}, {}});
  description.catalogues.push_back(program);
  shell::policy::AccessRule rule;
  rule.identifier = "probe";
  rule.windows = {"main"};
  rule.local_pages = shell::policy::LocalPages::kAdmitted;
  rule.permissions = std::move(granted);
  description.rules.push_back(rule);
  auto policy = shell::policy::AccessPolicy::resolve(description);
  EXPECT_TRUE(policy.ok()) << (policy.ok() ? "" : policy.error());
  return std::move(*policy);
}

// The page global and the call scheme are the application's to name, and both must be named:
// the page API is not made with either empty or malformed.
TEST(ShellPageApi, TheGlobalAndTheCallSchemeAreRequiredAndChecked) {
  struct Case {
    const char* global_name;
    const char* call_scheme;
    const char* local_origin;
    const char* error;  // null: made
  } cases[] = {
      {"__SHELL__", "shell-calls", "probe://localhost", nullptr},
      {"$api2", "x+y.z-1", "probe://localhost", nullptr},
      {"", "shell-calls", "probe://localhost", "page API needs the name of its page global"},
      {"1bad", "shell-calls", "probe://localhost",
       "page API global name is not an identifier: 1bad"},
      {"a.b", "shell-calls", "probe://localhost", "page API global name is not an identifier: a.b"},
      {"__SHELL__", "", "probe://localhost", "page API needs the name of its call scheme"},
      {"__SHELL__", "Calls", "probe://localhost",
       "page API call scheme is not a scheme name of its own: Calls"},
      {"__SHELL__", "1calls", "probe://localhost",
       "page API call scheme is not a scheme name of its own: 1calls"},
      {"__SHELL__", "calls:", "probe://localhost",
       "page API call scheme is not a scheme name of its own: calls:"},
      {"__SHELL__", "https", "probe://localhost",
       "page API call scheme is not a scheme name of its own: https"},
      {"__SHELL__", "probe", "probe://localhost",
       "page API call scheme is the local pages' own: probe"},
      {"__SHELL__", "shell-calls", "", "page API needs the local origin"},
  };
  for (const Case& c : cases) {
    shell::PageApiOptions options;
    options.global_name = c.global_name;
    options.call_scheme = c.call_scheme;
    options.local_origin = c.local_origin;
    auto made =
        shell::make_page_api(local_page_policy({}, {"shell:default"}), nullptr, std::move(options));
    EXPECT_EQ(made.ok(), c.error == nullptr) << c.global_name << " " << c.call_scheme;
    if (!made.ok() && c.error != nullptr) {
      EXPECT_EQ(made.error(), c.error);
    }
  }
}

// A command handler may keep a call's reply and answer after it returned: the page gets that
// answer while its document lives; once the view navigated away or its window closed, a late
// answer, or a reply dropped unanswered, goes nowhere and touches nothing that is gone.
TEST(ShellPageApi, KeptRepliesAnswerTheirDocumentLaterOrAreDropped) {
  const std::string report_then =
      "const api = window.__VIMEL__;"
      "function report(v) { return api.invoke('report', {v: v}); }";
  Pages pages;
  pages.add("/one.html", "<!doctype html><script>" + report_then +
                             "api.invoke('hold').then(v => report('one:' + v),"
                             " e => report('one rejected: ' + e));</script>");
  pages.add("/two.html", "<!doctype html><script>" + report_then +
                             "api.invoke('hold').then(v => report('two:' + v),"
                             " e => report('two rejected: ' + e));</script>");
  pages.add("/three.html", "<!doctype html><script>" + report_then +
                               "report('three:loaded').then(() => { api.invoke('hold');"
                               " api.invoke('hold'); });</script>");
  shell::AppContext context = test_context(pages.table());
  const shell::Identity identity = context.identity;

  struct Run {
    WebKitWebView* view = nullptr;
    std::vector<shell::Reply> held;
    Log reports;
    shell::AppHandle* app = nullptr;
  } run;
  // Steps run from the loop a little later; any still pending when the loop ends are removed,
  // so none runs in a later test's loop.
  std::vector<guint> pending;
  auto later = [&pending](std::function<void()> step) {
    auto* owned = new std::function<void()>(std::move(step));
    pending.push_back(g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); }));
  };

  shell::AppBuilder builder(std::move(context));
  builder.configure_web_view([&](WebKitWebView* view, const shell::WebView&) { run.view = view; });
  shell::PageApiOptions options;
  options.global_name = "__VIMEL__";
  options.call_scheme = "vimel-ipc";
  options.identity = identity;
  options.local_origin = "probe://localhost";
  auto installed = shell::install_page_api(
      builder, local_page_policy({"hold", "report"}, {"allow-hold", "allow-report"}),
      [&](shell::Invocation& call) {
        if (call.command == "report") {
          auto value = shell::args::required_string(call, "v");
          run.reports.push_back(value.ok() ? *value : value.error());
          call.reply.resolve("null");
          const std::string& last = run.reports.back();
          if (last == "one:late") {
            later([&] { webkit_web_view_load_uri(run.view, "probe://localhost/two.html"); });
          } else if (last == "three:loaded" && run.held.size() >= 2) {
            // Page two, which asked, is gone: this answer goes nowhere.
            run.held[1].resolve("\"too late\"");
          }
          return true;
        }
        if (call.command != "hold") return false;
        run.held.push_back(std::move(call.reply));
        switch (run.held.size()) {
          case 1:  // page one: answered later, while it lives
            later([&] { run.held[0].resolve("\"late\""); });
            break;
          case 2:  // page two: the view navigates on, then the answer comes
            later([&] { webkit_web_view_load_uri(run.view, "probe://localhost/three.html"); });
            break;
          case 4:  // page three: its window closes, then one answer comes and one is dropped
            later([&] {
              gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(run.view)));
              run.held[2].resolve("\"after close\"");
              run.held[3] = shell::Reply();
            });
            break;
        }
        return true;
      },
      options);
  ASSERT_TRUE(installed.ok()) << installed.error();
  builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
    auto main = window("main");
    main.page = shell::LocalPage{"one.html"};
    auto made = app.create_window(main);
    if (!made.ok()) return shell::fail(shell::SetupError::failed(made.error()));
    // A guard against a page that never calls: the test then fails on the reports.
    pending.push_back(g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 30,
        [](gpointer handle) -> gboolean {
          static_cast<shell::AppHandle*>(handle)->request_exit(7);
          return G_SOURCE_REMOVE;
        },
        new shell::AppHandle(app.handle()),
        [](gpointer handle) { delete static_cast<shell::AppHandle*>(handle); }));
    return {};
  });
  auto app = std::move(builder).build();
  ASSERT_TRUE(app.ok());
  auto ran = app->run();
  for (guint id : pending)
    if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(*ran, 0);  // the window closed; the guard did not fire
  EXPECT_EQ(run.reports, (Log{"one:late", "three:loaded"}));
  EXPECT_EQ(run.held.size(), 4u);
}

// ---- Resources of pages in the real engine -----------------------------------------------------

// What a page makes through the built-ins (menus here, in the top document and in a frame) is
// released when the view's top-level document changes and when its window closes; the count
// of live resources is read from the table itself.
TEST(ShellPageApi, ResourcesGoWithTheirDocumentAndWindow) {
  const std::string api = "const api = window.__VIMEL__;";
  Pages pages;
  // The first page makes two, its frame one; then the frame is removed (its document unloaded
  // for good), and the page navigates away.
  pages.add("/one.html", "<!doctype html><script>" + api +
                             "let f;"
                             "addEventListener('message', (e) => {"
                             " if (e.data !== 'made') return;"
                             " api.invoke('report', {v: 'made'}).then(() => {"
                             "  f.remove(); return api.invoke('report', {v: 'removed'}); }); });"
                             "Promise.all([api.invoke('menu.new', {items: [{id: 'a', text: 'A'}]}),"
                             " api.invoke('menu.new', {items: []})]).then(() => {"
                             " f = document.createElement('iframe');"
                             " f.src = 'frame.html'; document.body.appendChild(f); });"
                             "</script><body></body>");
  pages.add("/frame.html", "<!doctype html><script>" + api +
                               "api.invoke('menu.new', {items: []}).then("
                               "() => parent.postMessage('made', '*'));</script>");
  pages.add("/two.html", "<!doctype html><script>" + api +
                             "api.invoke('report', {v: 'second'}).then(() =>"
                             " api.invoke('menu.new', {items: []})).then(() =>"
                             " api.invoke('report', {v: 'third'}));</script>");
  shell::AppContext context = test_context(pages.table());
  const shell::Identity identity = context.identity;

  WebKitWebView* view = nullptr;
  Log counts;
  shell::AppBuilder builder(std::move(context));
  builder.configure_web_view([&](WebKitWebView* made, const shell::WebView&) { view = made; });
  shell::PageApiOptions options;
  options.global_name = "__VIMEL__";
  options.call_scheme = "vimel-ipc";
  options.identity = identity;
  options.local_origin = "probe://localhost";
  auto installed = shell::install_page_api(
      builder, local_page_policy({"report"}, {"shell:default", "allow-report"}),
      [&](shell::Invocation& call) {
        if (call.command != "report") return false;
        auto value = shell::args::required_string(call, "v");
        std::string step = value.ok() ? *value : value.error();
        counts.push_back(step + " " + std::to_string(shell::detail::ResourceTable::live_total()));
        call.reply.resolve("null");
        if (step == "removed") webkit_web_view_load_uri(view, "probe://localhost/two.html");
        if (step == "third") gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
        return true;
      },
      options);
  ASSERT_TRUE(installed.ok()) << installed.error();
  builder.setup([&](shell::App& app) -> shell::Result<void, shell::SetupError> {
    auto main = window("main");
    main.page = shell::LocalPage{"one.html"};
    auto made = app.create_window(main);
    if (!made.ok()) return shell::fail(shell::SetupError::failed(made.error()));
    g_timeout_add_seconds(
        30,
        [](gpointer handle) -> gboolean {
          static_cast<shell::AppHandle*>(handle)->request_exit(7);
          return G_SOURCE_REMOVE;
        },
        new shell::AppHandle(app.handle()));
    return {};
  });
  auto app = std::move(builder).build();
  ASSERT_TRUE(app.ok());
  auto ran = app->run();
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(*ran, 0);
  // Three made by the first page (one of them in its frame), the frame's gone with the frame,
  // the page's two kept while it may be shown again from the back/forward cache (the engine
  // keeps it there), one more made by the second page, none once the window closed.
  EXPECT_EQ(counts, (Log{"made 3", "removed 2", "second 2", "third 3"}));
  EXPECT_EQ(shell::detail::ResourceTable::live_total(), 0u);
}
