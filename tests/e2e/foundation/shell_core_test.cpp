// The shell core's application with the real toolkit and web engine: the order of the engine
// modules' hooks, the set-up step's outcomes, exit requests from any thread, event emission and
// managed state. Needs a display and a private session bus; test_shell_core.py runs it under the
// end-to-end harness.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_internal.hpp"
#include "shell/app.hpp"

namespace {

using Log = std::vector<std::string>;

const char kPixels[16] = {};

shell::AppContext test_context() {
  shell::Identity identity;
  identity.product_name = "Shell-core-test";
  identity.identifier = "org.example.shell-core-test";
  auto built = shell::AppContextBuilder()
                   .identity(identity)
                   .window_icon({2, 2, std::string_view(kPixels, sizeof kPixels)})
                   .assets(shell::AssetTable(std::vector<shell::Asset>{}))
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
                   const std::string& label) override {
    log_->push_back(name_ + ":web_view " + label + (content != nullptr ? "" : " no content"));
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
