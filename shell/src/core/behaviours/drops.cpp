// Files dragged onto a web view from outside the program. The engine's own handling of such a
// drop opens the file in place of the page; here it never sees the drag at all. The pages of the
// web view get events instead:
//   drag://enter {paths, position}   the drag came in, carrying these files
//   drag://over  {position}          it moved (at most one event per frame, the latest position)
//   drag://drop  {paths, position}   the files were dropped
//   drag://leave null                it went away without a drop
// Paths are local file paths (file: URIs of this host, decoded), positions {x, y} in the web
// view's coordinates. Only listeners that the access policy lets listen receive them.
//
// Which drags are taken: those from another program (a drag that starts in the page itself,
// text or a link, has a source widget in this process and stays the engine's) that offer a URI
// list. A taken drag that turns out to carry no local file (a link from a browser, say) is
// refused: a drop never navigates the window. Text dragged in from another program offers no
// URI list and stays the engine's, so it can still be dropped into a field.
#include <memory>
#include <string>
#include <vector>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {
namespace {

constexpr const char* kUriList = "text/uri-list";
// Bounds on what another program's drag may hand over: every event carries the paths through
// the page's script engine, so a drag of a whole disk is cut short rather than copied whole.
constexpr std::size_t kMaxPaths = 1024;
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxTotalBytes = std::size_t{1} << 20;

struct DropRecord {
  DropRecord(App::Impl& app, GtkWidget* view, std::uint64_t webview_id)
      : app(&app), view(view), webview_id(webview_id) {}
  DropRecord(const DropRecord&) = delete;
  DropRecord& operator=(const DropRecord&) = delete;
  ~DropRecord() {
    g_clear_handle_id(&leave_idle, g_source_remove);
    g_clear_weak_pointer(&drag);
  }

  App::Impl* app;
  GtkWidget* view;  // the web view, which owns this record
  std::uint64_t webview_id;
  GdkDragContext* drag = nullptr;  // the drag being taken (a weak pointer: null once it is gone)
  bool have_data = false;
  bool drop_pending = false;
  bool entered = false;
  std::vector<std::string> paths;
  int x = 0;
  int y = 0;
  guint drop_time = 0;
  guint over_tick = 0;   // pending drag://over, sent on the next frame
  guint leave_idle = 0;  // pending drag://leave (GTK sends a leave before every drop)
};

void emit(DropRecord& record, std::string_view event, const std::string& payload) {
  for (auto& extension : record.app->extensions)
    if (extension->emit_to_webview(record.webview_id, event, payload)) return;
}

std::string position_json(const DropRecord& record) {
  return "{\"x\":" + std::to_string(record.x) + ",\"y\":" + std::to_string(record.y) + "}";
}

std::string paths_json(const DropRecord& record) {
  std::string out = "{\"paths\":[";
  for (std::size_t i = 0; i < record.paths.size(); ++i) {
    if (i > 0) out += ',';
    out += json::string(record.paths[i]);
  }
  return out + "],\"position\":" + position_json(record) + "}";
}

void cancel_over(DropRecord& record) {
  if (record.over_tick != 0) gtk_widget_remove_tick_callback(record.view, record.over_tick);
  record.over_tick = 0;
}

// Forgets the drag (after a drop or a leave).
void reset(DropRecord& record) {
  cancel_over(record);
  g_clear_handle_id(&record.leave_idle, g_source_remove);
  g_clear_weak_pointer(&record.drag);
  record.have_data = record.drop_pending = record.entered = false;
  record.paths.clear();
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  std::size_t total = 0;
  for (gchar** uri = uris; *uri != nullptr && paths.size() < kMaxPaths; ++uri) {
    g_autofree gchar* host = nullptr;
    g_autofree gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    // Only files of this machine: a file: URI naming another host is no path here.
    if (path == nullptr || (host != nullptr && g_strcmp0(host, "localhost") != 0)) continue;
    const std::size_t size = std::string_view(path).size();
    if (size > kMaxPathBytes) continue;
    if (total + size > kMaxTotalBytes) break;
    total += size;
    paths.emplace_back(path);
  }
  return paths;
}

gboolean send_over(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto& record = *static_cast<DropRecord*>(data);
  record.over_tick = 0;
  if (record.entered) emit(record, "drag://over", "{\"position\":" + position_json(record) + "}");
  return G_SOURCE_REMOVE;
}

void finish_drop(DropRecord& record) {
  const bool files = !record.paths.empty();
  if (files) emit(record, "drag://drop", paths_json(record));
  gtk_drag_finish(record.drag, files, FALSE, record.drop_time);
  reset(record);
}

bool taken_drag(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // from the page itself
  g_autoptr(GtkTargetList) targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string(kUriList), 0, 0);
  return gtk_drag_dest_find_target(widget, context, targets) != GDK_NONE;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto& record = *static_cast<DropRecord*>(data);
  if (context != record.drag) {
    if (!taken_drag(widget, context)) return FALSE;  // the engine's
    reset(record);
    g_set_weak_pointer(&record.drag, context);
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  }
  g_clear_handle_id(&record.leave_idle, g_source_remove);  // back in before the leave was sent
  record.x = x;
  record.y = y;
  const bool files = record.have_data && !record.paths.empty();
  gdk_drag_status(context, files ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
  if (files && record.entered && record.over_tick == 0)
    record.over_tick = gtk_widget_add_tick_callback(widget, send_over, &record, nullptr);
  return TRUE;
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                      GtkSelectionData* selection, guint, guint, gpointer data) {
  auto& record = *static_cast<DropRecord*>(data);
  if (context != record.drag || record.have_data) return;  // the engine's own request
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  record.have_data = true;
  record.paths = local_paths(selection);
  if (!record.paths.empty()) {
    record.entered = true;
    emit(record, "drag://enter", paths_json(record));
    gdk_drag_status(context, GDK_ACTION_COPY, gtk_get_current_event_time());
  }
  if (record.drop_pending) finish_drop(record);
}

gboolean send_leave(gpointer data) {
  auto& record = *static_cast<DropRecord*>(data);
  record.leave_idle = 0;
  if (record.entered) emit(record, "drag://leave", "null");
  reset(record);
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& record = *static_cast<DropRecord*>(data);
  if (context != record.drag) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  cancel_over(record);
  // A drop follows its leave at once; a real leave is sent once the loop is idle.
  if (record.leave_idle == 0) record.leave_idle = g_idle_add(send_leave, &record);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& record = *static_cast<DropRecord*>(data);
  if (context != record.drag) return FALSE;  // the engine's
  g_clear_handle_id(&record.leave_idle, g_source_remove);
  record.x = x;
  record.y = y;
  record.drop_time = time;
  if (record.have_data) {
    finish_drop(record);
  } else {
    record.drop_pending = true;  // finished when the data arrives
  }
  return TRUE;
}

}  // namespace

void install_file_drops(BehaviourContext& context) {
  auto& record = glib::attach_record(
      context.view, "shell-file-drops",
      std::make_unique<DropRecord>(*context.app, GTK_WIDGET(context.view), context.handle.id()));
  auto* view = context.view;
  // These run before the engine's own handlers (connected to run after), so a taken drag stops
  // here.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &record);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), &record);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &record);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &record);
}

}  // namespace shell::detail
