// Internal: the parts of a built application, shared by the files of the core.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_log.hpp"
#include "extension.hpp"
#include "gsupport/owned.hpp"
#include "shell/app.hpp"
#include "window_registry.hpp"

namespace shell {

namespace detail {

// What an AppHandle reaches. It outlives the application (handles may be kept anywhere), so it
// points at the application only while that exists.
class HandleBackend final : public AppHandle::Backend,
                            public std::enable_shared_from_this<HandleBackend> {
 public:
  bool emit(std::string_view event, std::string_view json_payload) override;
  bool emit_to_window(std::string_view label, std::string_view event,
                      std::string_view json_payload) override;
  bool request_exit(int code) override;
  void cleanup_before_exit() override;
  StateRegistry& state() override { return state_; }
  std::optional<Window> window(std::string_view label) override;
  std::vector<Window> windows() override;
  std::optional<WebView> webview(std::string_view label) override;

  void attach(App::Impl* app);
  void set_accepting_exit(bool accepting);
  App::Impl* attached_app();

 private:
  std::mutex mutex_;
  App::Impl* app_ = nullptr;
  bool accepting_exit_ = false;
  StateRegistry state_;
};

}  // namespace detail

struct App::Impl {
  ~Impl();

  // Ends the loop with `code` (main thread).
  void end_loop(int code);
  static void on_activate(GApplication* application, gpointer data);

  App* owner = nullptr;  // the App that runs the loop; set by App::run
  AppContext context;
  // The application's folder in the user's data folder (the identifier's): web data and the
  // state files.
  std::string data_folder;
  SetupStep setup;
  std::vector<std::unique_ptr<detail::Extension>> extensions;
  std::vector<WebContextHook> web_context_hooks;
  std::vector<WebViewHook> web_view_hooks;
  std::shared_ptr<detail::HandleBackend> backend;

  // References of ours, released after the windows (~Impl) in this order: the application, the
  // web context, the icon.
  glib::ObjectPtr<GdkPixbuf> icon;
  glib::ObjectPtr<WebKitWebContext> web_context;
  glib::ObjectPtr<GtkApplication> gtk_app;
  detail::WindowRegistry windows;  // entries leave on the window's "destroy"
  // The application's log, in its folder of the user's state folder; no file until a first
  // line (the behaviours write to it, DesktopBehaviour::event_log).
  std::unique_ptr<detail::EventLog> log;

  // Destroys every window still open (the loop was ended by request, or the set-up step failed).
  void destroy_windows();

  bool loop_ran = false;
  bool loop_running = false;
  bool setup_ran = false;
  std::optional<SetupError> setup_error;
  std::optional<int> pending_exit;
  int exit_code = 0;
};

}  // namespace shell
