// Windows with a web view, built from a WindowDescription.
#include <string>

#include "app_impl.hpp"
#include "behaviours/behaviour.hpp"
#include "shell/url.hpp"
#include "window_changes.hpp"
#include "window_events.hpp"

namespace shell {
namespace {

// What a window's "destroy" handler needs to take it out of the registry.
struct DestroyNote {
  App::Impl* app;
  // A copy, since the note outlives the description that create_window() was given.
  std::string label;
};

// Maximises once the toolkit is idle, if the window still exists then.
struct PendingMaximize {
  // Registered as a weak pointer: GObject sets it to null when the window goes away.
  GtkWidget* window;
};

gboolean maximize_when_idle(gpointer data) {
  auto* pending = static_cast<PendingMaximize*>(data);
  if (pending->window != nullptr) gtk_window_maximize(GTK_WINDOW(pending->window));
  // Runs once; removing the source makes GLib call forget_pending_maximize(), which frees the
  // record.
  return G_SOURCE_REMOVE;
}

// GLib calls this whenever the idle source goes, whether it ran or not. The weak pointer has to be
// taken back before the delete, or GObject would later write null into freed memory. When the
// window went first, the pointer is already null and there is nothing to take back.
void forget_pending_maximize(gpointer data) {
  auto* pending = static_cast<PendingMaximize*>(data);
  if (pending->window != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(pending->window),
                                 reinterpret_cast<gpointer*>(&pending->window));
  delete pending;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* record = static_cast<DestroyNote*>(data);
  // create_window() refuses a label the registry still contains, so a closed window has to leave
  // it.
  record->app->windows.remove_window(record->label);
}

// Called when the signal handler's closure is released, so the note lives as long as the handler
// that uses it.
void delete_record(gpointer data, GClosure*) { delete static_cast<DestroyNote*>(data); }

void on_web_view_destroyed(GtkWidget* view, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  for (auto& extension : app->extensions) extension->on_web_view_destroyed(WEBKIT_WEB_VIEW(view));
}

// The address the web view loads: a remote page as given (checked to be an absolute URL), a
// local page resolved against the root of the local scheme.
Result<std::string> page_address(const App::Impl& app, const Page& page) {
  if (const auto* remote = std::get_if<RemotePage>(&page)) {
    auto parsed = url::parse(remote->url);
    if (!parsed.ok()) return fail("invalid page URL: " + parsed.error().reason);
    return parsed->href();
  }
  const auto& local = std::get<LocalPage>(page);
  auto root = url::parse(local_origin(app.context) + "/");
  if (!root.ok()) return fail("invalid local scheme: " + root.error().reason);
  auto resolved = url::parse(local.path, &root.value());
  if (!resolved.ok()) return fail("invalid local page path: " + resolved.error().reason);
  if (resolved->scheme != app.context.local_scheme)
    return fail("local page path \"" + local.path + "\" leaves the local scheme");
  return resolved->href();
}

}  // namespace

Result<Window> App::create_window(const WindowDescription& description) {
  Impl& app = *impl_;
  // Everything that can be refused is checked before the first widget is made, so a failure leaves
  // no window to tear down and no entry in the registry.
  if (description.label.empty()) return fail("a window needs a label");
  if (app.windows.contains(description.label))
    return fail("a window labelled \"" + description.label + "\" already exists");
  if (description.inner_size.width <= 0 || description.inner_size.height <= 0)
    return fail("window size must be positive");
  auto address = page_address(app, description.page);
  if (!address.ok()) return fail(std::move(address).error());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window), app.gtk_app.get());
  gtk_window_set_title(GTK_WINDOW(window), description.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), description.inner_size.width,
                              description.inner_size.height);
  if (description.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = description.min_inner_size->width;
    geometry.min_height = description.min_inner_size->height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_icon(GTK_WINDOW(window), app.icon.get());

  // The engine's defaults, spelled out where a page could notice them.
  g_autoptr(WebKitSettings) settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-access-clipboard", FALSE,
      "enable-javascript", TRUE, "enable-webgl", TRUE, "enable-webaudio", TRUE, "enable-page-cache",
      TRUE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // The local references to the settings and the content manager end with this function; the web
  // view holds its own.
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  for (const InitScript& script : description.init_scripts) {
    // The two null lists at the end put no limit on the addresses the script runs for.
    g_autoptr(WebKitUserScript) user_script = webkit_user_script_new(
        script.source.c_str(),
        script.frames == ScriptFrames::kTopFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                     : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        script.time == ScriptTime::kDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                  : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
  }
  // The context and the content manager can be set only while the web view is constructed, hence
  // g_object_new with properties.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                              "settings", settings, "user-content-manager", content, nullptr));

  // One web view per window, labelled as its window.
  detail::WindowRecord& record = app.windows.add_window(GTK_WINDOW(window), description.label);
  app.windows.add_webview(record, WEBKIT_WEB_VIEW(view), description.label);
  // The lookup relies on the registration just above. Extensions and hooks get this handle, so
  // both registry calls have to come before them.
  const WebView handle = *app.windows.webview(WEBKIT_WEB_VIEW(view));
  // Extensions and then hooks see the web view before its first load, so that what they install is
  // in place when the first page starts.
  for (auto& extension : app.extensions)
    extension->on_web_view(WEBKIT_WEB_VIEW(view), content, handle);
  for (auto& hook : app.web_view_hooks) hook(WEBKIT_WEB_VIEW(view), handle);

  g_signal_connect(view, "destroy", G_CALLBACK(on_web_view_destroyed), &app);
  // The closure owns the note and frees it through delete_record(). The handler takes the window
  // out of the registry by label.
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroyed),
                        new DestroyNote{&app, description.label}, delete_record,
                        static_cast<GConnectFlags>(0));

  // Published from the first change after the window is shown, to the window:// events and
  // to whatever else observes it (a behaviour, the program).
  detail::WindowChanges& changes = detail::WindowChanges::attach(GTK_WINDOW(window));
  // The window holds what the behaviours return, which may be an overlay around the web view and
  // not the web view itself.
  gtk_container_add(GTK_CONTAINER(window), detail::install_desktop_behaviours(
                                               app, GTK_WINDOW(window), WEBKIT_WEB_VIEW(view),
                                               handle, description, *address));
  gtk_widget_show_all(window);
  changes.start();
  detail::send_window_events(changes, description.label, AppHandle(app.backend));
  // Names the web view, not the window's child, so that keys reach the page even when an overlay
  // lies between.
  gtk_widget_grab_focus(view);
  // Comes after all handlers, extensions and behaviours are connected, so that none of them misses
  // the first load.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address->c_str());

  if (description.maximized) {
    // On the heap, because GObject keeps the address of its window field until the weak pointer is
    // removed. The idle source owns it from g_idle_add_full() on; the window may be destroyed
    // before the source runs.
    auto* pending = new PendingMaximize{window};
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&pending->window));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, maximize_when_idle, pending, forget_pending_maximize);
  }
  return *app.windows.window(description.label);
}

}  // namespace shell
