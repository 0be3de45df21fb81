// The GTK application: toolkit and engine start-up, the event loop, the set-up step, the
// application handle's backend and the engine modules' hooks.
#include "shell/app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>

#include "app_impl.hpp"
#include "app_internal.hpp"
#include "local_scheme.hpp"
#include "shell/main_loop.hpp"

namespace shell {

// ---- Handle backend --------------------------------------------------------------------------

namespace detail {

bool HandleBackend::emit(std::string_view event, std::string_view json_payload) {
  App::Impl* app = attached_app();
  if (app == nullptr) return false;
  for (auto& extension : app->extensions)
    if (extension->emit(event, json_payload)) return true;
  return false;
}

bool HandleBackend::emit_to_window(std::string_view label, std::string_view event,
                                   std::string_view json_payload) {
  App::Impl* app = attached_app();
  if (app == nullptr) return false;
  auto window = app->windows.window(label);
  if (!window) return false;
  bool sent = false;
  for (const WebView& view : window->webviews()) {
    for (auto& extension : app->extensions) {
      if (extension->emit_to_webview(view.id(), event, json_payload)) {
        sent = true;
        break;
      }
    }
  }
  return sent;
}

bool HandleBackend::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (app_ == nullptr || !accepting_exit_) return false;
  }
  post_to_main([backend = shared_from_this(), code] {
    if (App::Impl* app = backend->attached_app()) app->end_loop(code);
  });
  return true;
}

void HandleBackend::cleanup_before_exit() {
  // The loop is gone and the caller is about to end the process: nothing of the toolkit may be
  // touched from here (it may be another thread). Stop taking requests and flush what was
  // written; the engine's own processes end when ours does.
  {
    std::lock_guard lock(mutex_);
    accepting_exit_ = false;
  }
  std::fflush(nullptr);
}

void HandleBackend::attach(App::Impl* app) {
  std::lock_guard lock(mutex_);
  app_ = app;
}

void HandleBackend::set_accepting_exit(bool accepting) {
  std::lock_guard lock(mutex_);
  accepting_exit_ = accepting;
}

std::optional<Window> HandleBackend::window(std::string_view label) {
  App::Impl* app = attached_app();
  if (app == nullptr) return std::nullopt;
  return app->windows.window(label);
}

std::vector<Window> HandleBackend::windows() {
  App::Impl* app = attached_app();
  if (app == nullptr) return {};
  return app->windows.windows();
}

std::optional<WebView> HandleBackend::webview(std::string_view label) {
  App::Impl* app = attached_app();
  if (app == nullptr) return std::nullopt;
  return app->windows.webview(label);
}

App::Impl* HandleBackend::attached_app() {
  std::lock_guard lock(mutex_);
  return app_;
}

}  // namespace detail

// ---- Application -----------------------------------------------------------------------------

namespace {

// SIGTERM, SIGINT and SIGHUP end the program as closing its last window does: through the event
// loop, which then returns 0, after which the windows and the web engine are taken down in order
// (the engine's processes write out what they hold and end with ours). Without this, any of them
// would end the process at once. Installed while the loop runs.
class EndOnSignals {
 public:
  explicit EndOnSignals(App::Impl& app) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sources_[i] = g_unix_signal_add(
          kSignals[i],
          [](gpointer data) -> gboolean {
            static_cast<App::Impl*>(data)->end_loop(0);
            return G_SOURCE_CONTINUE;
          },
          &app);
    }
  }
  ~EndOnSignals() {
    for (guint& source : sources_) g_clear_handle_id(&source, g_source_remove);
  }
  EndOnSignals(const EndOnSignals&) = delete;
  EndOnSignals& operator=(const EndOnSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  guint sources_[std::size(kSignals)] = {};
};

}  // namespace

App::Impl::~Impl() {
  backend->attach(nullptr);
  // Windows still open when the loop was ended by request: take them down before the engine.
  destroy_windows();
}

void App::Impl::destroy_windows() {
  // Each window leaves the registry from its own "destroy" handler.
  while (GtkWindow* window = windows.first_window()) gtk_widget_destroy(GTK_WIDGET(window));
}

void App::Impl::end_loop(int code) {
  if (!loop_running) {
    // Asked before the loop started: end it as soon as it does.
    pending_exit = code;
    return;
  }
  exit_code = code;
  g_application_quit(G_APPLICATION(gtk_app.get()));
}

void App::Impl::on_activate(GApplication*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (impl->setup_ran) return;  // the step runs once, whatever the toolkit does
  impl->setup_ran = true;
  if (impl->setup) {
    Result<void, SetupError> done = impl->setup(*impl->owner);
    if (!done.ok()) {
      impl->setup_error = std::move(done).error();
      impl->destroy_windows();
      g_application_quit(G_APPLICATION(impl->gtk_app.get()));
      return;
    }
  }
  if (impl->pending_exit) {
    impl->exit_code = *impl->pending_exit;
    g_application_quit(G_APPLICATION(impl->gtk_app.get()));
  }
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

const AppContext& App::context() const { return impl_->context; }
StateRegistry& App::state() { return impl_->backend->state(); }
AppHandle App::handle() const { return AppHandle(impl_->backend); }
std::optional<Window> App::window(std::string_view label) const {
  return impl_->windows.window(label);
}

Result<int, SetupError> App::run() {
  if (impl_->loop_ran) return fail(SetupError::failed("the event loop has already run"));
  impl_->loop_ran = true;
  impl_->owner = this;  // the App that the set-up step receives
  impl_->loop_running = true;
  const EndOnSignals end_on_signals(*impl_);
  // No arguments reach GApplication either: nothing on the command line changes what it does.
  g_application_run(G_APPLICATION(impl_->gtk_app.get()), 0, nullptr);
  impl_->loop_running = false;
  impl_->backend->set_accepting_exit(false);
  if (impl_->setup_error) return fail(std::move(*impl_->setup_error));
  return impl_->exit_code;
}

// ---- Builder ---------------------------------------------------------------------------------

struct AppBuilder::Parts {
  AppContext context;
  SetupStep setup;
  std::vector<std::unique_ptr<detail::Extension>> extensions;
  std::vector<WebContextHook> web_context_hooks;
  std::vector<WebViewHook> web_view_hooks;
};

void detail::add_extension(AppBuilder& builder, std::unique_ptr<Extension> extension) {
  builder.parts_->extensions.push_back(std::move(extension));
}

AppBuilder::AppBuilder(AppContext context) : parts_(std::make_unique<Parts>()) {
  parts_->context = std::move(context);
}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

const AppContext& AppBuilder::context() const { return parts_->context; }

AppBuilder& AppBuilder::setup(SetupStep step) {
  parts_->setup = std::move(step);
  return *this;
}

AppBuilder& AppBuilder::configure_web_context(WebContextHook hook) {
  parts_->web_context_hooks.push_back(std::move(hook));
  return *this;
}

AppBuilder& AppBuilder::configure_web_view(WebViewHook hook) {
  parts_->web_view_hooks.push_back(std::move(hook));
  return *this;
}

namespace {

// GTK says no more than FALSE when it cannot start; the usual cause is the display.
std::string toolkit_failure_reason() {
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr) name = std::getenv("DISPLAY");
  return std::string("cannot open display: ") + (name != nullptr ? name : "");
}

std::string user_dir(const gchar* base, const std::string& identifier) {
  g_autofree gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  return path;
}

}  // namespace

Result<App, BuildError> AppBuilder::build() && {
  Parts& parts = *parts_;
  const Identity identity = parts.context.identity;

  // Whatever the toolkit and the engine name after the program (WM class, default data
  // folders) takes the identifier, not the name of the binary.
  g_set_prgname(identity.identifier.c_str());
  // GLib allows one application name per process; a second build (tests) keeps the first.
  if (g_strcmp0(g_get_application_name(), identity.product_name.c_str()) != 0)
    g_set_application_name(identity.product_name.c_str());

  // The display is checked here, before any GApplication exists: GApplication's own start-up
  // would end the process with status 1 on its own. No arguments are handed over, so options
  // such as --display or --gtk-debug on our command line have no effect.
  if (!gtk_init_check(nullptr, nullptr))
    return fail(BuildError{BuildError::Kind::kToolkit, toolkit_failure_reason()});

  auto impl = std::make_unique<App::Impl>();
  impl->context = std::move(parts.context);
  impl->setup = std::move(parts.setup);
  impl->extensions = std::move(parts.extensions);
  impl->web_context_hooks = std::move(parts.web_context_hooks);
  impl->web_view_hooks = std::move(parts.web_view_hooks);
  impl->backend = std::make_shared<detail::HandleBackend>();
  impl->backend->attach(impl.get());
  impl->backend->set_accepting_exit(true);

  const RgbaImage& icon = impl->context.window_icon;
  impl->icon = glib::adopt(gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(icon.pixels.data()), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
      icon.height, icon.width * 4, nullptr, nullptr));
  if (!impl->icon)
    return fail(BuildError{BuildError::Kind::kEngine, "cannot make the window icon"});

  // Web data (cookies, storage, caches) in folders named after the identifier.
  const std::string data_dir = user_dir(g_get_user_data_dir(), identity.identifier);
  impl->data_folder = data_dir;
  const std::string cache_dir = user_dir(g_get_user_cache_dir(), identity.identifier);
  // The log: "logs" in the identifier's folder of the user's state folder, where
  // path.resolve_directory {directory: "app_log"} points the page.
  detail::EventLogOptions log;
  log.folder = user_dir(user_dir(g_get_user_state_dir(), identity.identifier).c_str(), "logs");
  log.file_name = identity.identifier + ".log";
  impl->log = std::make_unique<detail::EventLog>(std::move(log));
  g_autoptr(WebKitWebsiteDataManager) data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  if (data_manager == nullptr)
    return fail(BuildError{BuildError::Kind::kEngine, "cannot create the website data manager"});
  const std::string cookie_file = user_dir(data_dir.c_str(), "cookies.sqlite");
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager), cookie_file.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  impl->web_context = glib::adopt(webkit_web_context_new_with_website_data_manager(data_manager));
  if (!impl->web_context)
    return fail(BuildError{BuildError::Kind::kEngine, "cannot create the web context"});

  detail::register_local_scheme(*impl);

  AppHandle handle(impl->backend);
  for (auto& extension : impl->extensions) extension->on_attach(handle);
  for (auto& extension : impl->extensions) extension->on_web_context(impl->web_context.get());
  for (auto& hook : impl->web_context_hooks) hook(impl->web_context.get());

  // No application identifier: the desktop never merges a second start into this one, so every
  // start is its own process with its own window.
  impl->gtk_app = glib::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
  if (!impl->gtk_app)
    return fail(BuildError{BuildError::Kind::kEngine, "cannot create the GTK application"});
  g_signal_connect(impl->gtk_app.get(), "activate", G_CALLBACK(App::Impl::on_activate), impl.get());

  return App(std::move(impl));
}

}  // namespace shell
