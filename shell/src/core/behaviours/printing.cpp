// Printing: Ctrl+P opens the desktop's print dialog for the page, and so does window.print()
// when it follows a user's action in an admitted document; any other request is ignored (the
// page's print() returns at once).
//
// The engine asks about window.print() without saying which frame called it (its "print"
// signal carries the print operation alone), and the dialog it then runs prints that frame. So
// the decision is made on what the shell itself knows: the top-level document is of an admitted
// origin, and the user's last key or button press went to a document of an admitted origin, at
// most a few seconds ago, and has not been used for a dialog already. Where that press went is
// told by a script of the behaviours' own world in every frame (frame_input.js, through
// BehaviourContext::last_press_in), which hears only the engine's trusted events and reads the
// frame's origin where page script cannot change it; the display server's own report of the press
// must agree in time. A foreign frame the user clicked is so refused, and a frame that asks while
// the user works in the panel gets at most one dialog for that one action, never a run of them.
#include <memory>
#include <string>

#include "behaviour.hpp"
#include "gsupport/record.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-printing";
// How long after a user's action a page's print request counts as the user's.
constexpr std::int64_t kUserActionWindowUs = 5'000'000;

struct Printing {
  explicit Printing(BehaviourContext& context) : context(&context) {}
  BehaviourContext* context;
  // The last press that a dialog was opened for, and the last one before the top-level document
  // was committed: neither opens another.
  std::uint64_t used_press = 0;
  // Whether the top-level document is of an admitted origin (decided when it commits).
  bool top_admitted = false;
  bool dialog_open = false;
  guint idle = 0;
  ~Printing() { g_clear_handle_id(&idle, g_source_remove); }
};

Printing* printing_of(gpointer view) { return glib::attached_record<Printing>(view, kRecordKey); }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& printing = *static_cast<Printing*>(data);
  const char* address = webkit_web_view_get_uri(view);
  printing.top_admitted =
      address != nullptr && printing.context->admitted(printing.context->document_origin(address));
  // A press in the document before is not one in this document.
  printing.used_press = printing.context->press_serial;
}

gboolean on_print_request(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  auto& printing = *static_cast<Printing*>(data);
  const UserPress* press =
      printing.context->last_press_in(&BehaviourContext::admitted, kUserActionWindowUs);
  const bool allowed = !printing.dialog_open && printing.top_admitted && press != nullptr &&
                       press->serial > printing.used_press;
  if (!allowed) return TRUE;  // ignored: the page's print() returns
  // One dialog for one action.
  printing.used_press = press->serial;
  return FALSE;  // the engine's own dialog for the frame that asked
}

// The dialog runs a loop of its own until it is closed: started from the main loop, not from
// inside the key's handler.
gboolean run_dialog(gpointer data) {
  auto& printing = *static_cast<Printing*>(data);
  printing.idle = 0;
  printing.dialog_open = true;
  // The window may be closed while the dialog is open: the web view, and so this record, stay
  // until the dialog's loop has returned.
  g_autoptr(WebKitWebView) view = WEBKIT_WEB_VIEW(g_object_ref(printing.context->view));
  g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(view);
  webkit_print_operation_run_dialog(operation, printing.context->window);
  printing.dialog_open = false;
  return G_SOURCE_REMOVE;
}

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  Printing* printing = printing_of(view);
  if (printing == nullptr) return FALSE;
  const Shortcut key = shortcut_of(event);
  if (!key.control || key.shift || key.other || key.keyval != GDK_KEY_p) return FALSE;
  if (!printing->dialog_open && printing->idle == 0)
    printing->idle = g_idle_add(run_dialog, printing);
  return TRUE;
}

}  // namespace

void install_printing(BehaviourContext& context) {
  auto& printing =
      glib::attach_record(context.view, kRecordKey, std::make_unique<Printing>(context));
  g_signal_connect(context.view, "load-changed", G_CALLBACK(on_load_changed), &printing);
  g_signal_connect(context.view, "print", G_CALLBACK(on_print_request), &printing);
  g_signal_connect_object(context.window, "key-press-event", G_CALLBACK(on_window_key),
                          context.view, GConnectFlags(0));
}

}  // namespace shell::detail
