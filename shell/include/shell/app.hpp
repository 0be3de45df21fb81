// The application: built from an AppContext, runs the event loop on the calling thread, runs a
// set-up step once when the loop starts, and builds windows from descriptions.
//
// Threads: everything here is for the main thread (the one that called build()), except the
// AppHandle's request_exit, which any thread may call.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"
#include "shell/state.hpp"
#include "shell/window.hpp"

// The engine's own types, for the configuration hooks below; programs that use the hooks
// include <webkit2/webkit2.h> themselves.
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class App;
class AppBuilder;

namespace detail {
class Extension;
void add_extension(AppBuilder& builder, std::unique_ptr<Extension> extension);
}  // namespace detail

// Why build() failed.
struct BuildError {
  enum class Kind {
    kToolkit,  // the GUI toolkit could not be initialised (no display)
    kEngine,   // the web engine or a part of the shell could not be set up
  };
  Kind kind;
  std::string reason;
};

// Why the set-up step did not complete.
struct SetupError {
  enum class Kind {
    kFailed,   // the step's own error: the application could not be set up
    kAborted,  // the step stopped the program; `text` is the complete message for the user
  };
  Kind kind;
  std::string text;

  static SetupError failed(std::string text) { return {Kind::kFailed, std::move(text)}; }
  static SetupError aborted(std::string message) { return {Kind::kAborted, std::move(message)}; }
};

// Runs once, on the main thread, when the event loop starts and before any window exists.
using SetupStep = std::function<Result<void, SetupError>(App& app)>;

// Plain callbacks through which a program configures the web engine: once with the web context,
// after it exists and before any web view; and for every web view, before its first load.
using WebContextHook = std::function<void(WebKitWebContext* context)>;
using WebViewHook = std::function<void(WebKitWebView* view, const WebView& handle)>;

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Runs the event loop until an exit is requested or the last window is closed. Returns the
  // exit code (0 after the last window closed), or the set-up step's error, in which case every
  // window the step had built is gone again.
  Result<int, SetupError> run();

  const AppContext& context() const;
  StateRegistry& state();
  AppHandle handle() const;

  // Builds a window with its web view and starts loading its page. Fails when the label is taken
  // or the page cannot be addressed.
  Result<Window> create_window(const WindowDescription& description);
  // The open window labelled `label`.
  std::optional<Window> window(std::string_view label) const;

  // The core's own parts, defined in its sources only.
  struct Impl;

 private:
  friend class AppBuilder;
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class AppBuilder {
 public:
  explicit AppBuilder(AppContext context);
  AppBuilder(AppBuilder&&) noexcept;
  ~AppBuilder();

  const AppContext& context() const;

  // The step that runs when the loop starts. A later call replaces an earlier one.
  AppBuilder& setup(SetupStep step);

  // Hooks run in the order they were added, after the shell's own modules saw the same object.
  AppBuilder& configure_web_context(WebContextHook hook);
  AppBuilder& configure_web_view(WebViewHook hook);

  // Initialises the toolkit and the web engine on the calling thread, which becomes the main
  // thread. Command-line arguments are never handed to the toolkit.
  Result<App, BuildError> build() &&;

 private:
  friend void detail::add_extension(AppBuilder&, std::unique_ptr<detail::Extension>);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace shell
