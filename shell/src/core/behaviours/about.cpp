// "About" and "Keyboard Shortcuts" (DesktopBehaviour::about_and_shortcuts): two items at the end
// of the page's context menu, and Ctrl+? for the second.
//
// The About dialog shows the application's name, version, description (in the user's language
// when the catalogue has it), identifier, licence and the address of the window's own page, as
// text: nothing in it opens anything. The shortcuts window lists every key that the window's
// behaviours take, and only those: a key of a behaviour the window does not have is not there.
// Both are the toolkit's own windows, so their frames and buttons read in the user's language
// and direction; one of each at a time, on top of the window that asked.
#include <memory>
#include <string>
#include <vector>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "i18n/text.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-about";

struct AboutRecord {
  explicit AboutRecord(BehaviourContext& context) : context(&context) {}
  BehaviourContext* context;
  GtkWidget* about = nullptr;      // while it is open
  GtkWidget* shortcuts = nullptr;  // while it is open
};

struct Key {
  const char* title;        // N_() text
  const char* accelerator;  // the toolkit's accelerator names, separated by spaces
};

struct Group {
  const char* title;  // N_() text
  std::vector<Key> keys;
};

// Every key the window's behaviours take, grouped as the shortcuts window shows them.
std::vector<Group> groups_for(const DesktopBehaviour& options) {
  std::vector<Group> groups;
  Group page{N_("Page"), {}};
  if (options.desktop_keys) {
    page.keys.push_back({N_("Reload"), "F5 <Control>r"});
    page.keys.push_back({N_("Reload, ignoring the cache"), "<Control><Shift>r <Shift>F5"});
  }
  if (options.links_to_desktop) {
    page.keys.push_back({N_("Go back"), "<Alt>Left"});
    page.keys.push_back({N_("Go forward"), "<Alt>Right"});
  }
  if (options.printing) page.keys.push_back({N_("Print"), "<Control>p"});
  if (!page.keys.empty()) groups.push_back(std::move(page));

  if (options.find_in_page) {
    groups.push_back({N_("Find in Page"),
                      {{N_("Find in page"), "<Control>f"},
                       {N_("Next match"), "F3 <Control>g Return"},
                       {N_("Previous match"), "<Shift>F3 <Control><Shift>g <Shift>Return"},
                       {N_("Close the find bar"), "Escape"}}});
  }

  Group view{N_("View"), {}};
  if (options.desktop_keys) {
    view.keys.push_back({N_("Zoom in"), "<Control>plus"});
    view.keys.push_back({N_("Zoom out"), "<Control>minus"});
    view.keys.push_back({N_("Actual size"), "<Control>0"});
  }
  if (options.fullscreen_keys) {
    view.keys.push_back({N_("Full screen"), "F11"});
    view.keys.push_back({N_("Leave full screen"), "Escape"});
  }
  if (!view.keys.empty()) groups.push_back(std::move(view));

  Group window{N_("Window"), {}};
  window.keys.push_back({N_("Keyboard shortcuts"), "<Control>question"});
  if (options.developer_tools)
    window.keys.push_back({N_("Developer tools"), "F12 <Control><Shift>i"});
  if (options.desktop_keys) window.keys.push_back({N_("Close the window"), "<Control>q"});
  groups.push_back(std::move(window));
  return groups;
}

void forget_on_destroy(GtkWidget* widget, GtkWidget** slot) {
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     *static_cast<GtkWidget**>(data) = nullptr;
                   }),
                   slot);
}

void show_shortcuts(AboutRecord& record) {
  if (record.shortcuts != nullptr) {
    gtk_window_present(GTK_WINDOW(record.shortcuts));
    return;
  }
  GtkWidget* window =
      GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, "transient-for",
                              record.context->window, "destroy-with-parent", TRUE, nullptr));
  gtk_window_set_title(GTK_WINDOW(window), _("Keyboard Shortcuts"));
  GtkWidget* section =
      GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "window", "title",
                              _("Keyboard Shortcuts"), "max-height", 16, "visible", TRUE, nullptr));
  for (const Group& group : groups_for(record.context->options)) {
    GtkWidget* box = GTK_WIDGET(
        g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", _(group.title), "visible", TRUE, nullptr));
    for (const Key& key : group.keys) {
      GtkWidget* shortcut =
          GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "title", _(key.title), "accelerator",
                                  key.accelerator, "visible", TRUE, nullptr));
      gtk_container_add(GTK_CONTAINER(box), shortcut);
    }
    gtk_container_add(GTK_CONTAINER(section), box);
  }
  gtk_container_add(GTK_CONTAINER(window), section);
  record.shortcuts = window;
  forget_on_destroy(window, &record.shortcuts);
  gtk_widget_show(window);
}

void show_about(AboutRecord& record) {
  if (record.about != nullptr) {
    gtk_window_present(GTK_WINDOW(record.about));
    return;
  }
  const BehaviourContext& context = *record.context;
  const Identity& identity = context.app->context.identity;
  const std::string version = identity.version.to_string();
  std::string comments;
  if (!identity.description.empty()) comments = _(identity.description.c_str());
  if (!comments.empty()) comments += "\n\n";
  // The identifier and the address read left to right inside a right-to-left sentence too.
  comments += i18n::fill(_("Identifier: {identifier}"),
                         {{"identifier", i18n::isolated(identity.identifier)}});
  if (!context.start_address.empty())
    comments += "\n" + i18n::fill(_("Panel: {address}"),
                                  {{"address", i18n::isolated(context.start_address)}});
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, identity.product_name.c_str());
  gtk_about_dialog_set_version(about, version.c_str());
  gtk_about_dialog_set_comments(about, comments.c_str());
  if (!identity.authors.empty()) {
    const gchar* authors[] = {identity.authors.c_str(), nullptr};
    gtk_about_dialog_set_authors(about, authors);
  }
  if (identity.license == "MIT") {
    gtk_about_dialog_set_license_type(about, GTK_LICENSE_MIT_X11);
  } else if (!identity.license.empty()) {
    gtk_about_dialog_set_license(about, identity.license.c_str());
  }
  // The application's window icon (without one the dialog would show a missing image).
  if (GdkPixbuf* icon = gtk_window_get_icon(context.window)) gtk_about_dialog_set_logo(about, icon);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), context.window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // Its links (the licence's) stay text: nothing here starts a program of the desktop's.
  g_signal_connect(dialog, "activate-link",
                   G_CALLBACK(+[](GtkAboutDialog*, gchar*, gpointer) { return TRUE; }), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  record.about = dialog;
  forget_on_destroy(dialog, &record.about);
  gtk_widget_show(dialog);
}

void on_show_about(GSimpleAction*, GVariant*, gpointer data) {
  show_about(*static_cast<AboutRecord*>(data));
}

void on_show_shortcuts(GSimpleAction*, GVariant*, gpointer data) {
  show_shortcuts(*static_cast<AboutRecord*>(data));
}

WebKitContextMenuItem* menu_item(const char* name, const char* label,
                                 void (*activate)(GSimpleAction*, GVariant*, gpointer),
                                 AboutRecord& record) {
  g_autoptr(GSimpleAction) action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(activate), &record);
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action), label, nullptr);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  auto& record = *static_cast<AboutRecord*>(data);
  if (webkit_context_menu_get_n_items(menu) > 0)
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, menu_item("show-keyboard-shortcuts", _("Keyboard Shortcuts"),
                                             on_show_shortcuts, record));
  webkit_context_menu_append(menu, menu_item("show-about", _("About"), on_show_about, record));
  return FALSE;  // show the menu
}

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  auto* record = glib::attached_record<AboutRecord>(view, kRecordKey);
  if (record == nullptr) return FALSE;
  const Shortcut key = shortcut_of(event);
  if (!key.control || key.other || key.keyval != GDK_KEY_question) return FALSE;
  show_shortcuts(*record);
  return TRUE;
}

}  // namespace

void install_about_and_shortcuts(BehaviourContext& context) {
  auto& record =
      glib::attach_record(context.view, kRecordKey, std::make_unique<AboutRecord>(context));
  g_signal_connect(context.view, "context-menu", G_CALLBACK(on_context_menu), &record);
  // Until the web view goes, which takes the record with it.
  g_signal_connect_object(context.window, "key-press-event", G_CALLBACK(on_window_key),
                          context.view, GConnectFlags(0));
}

}  // namespace shell::detail
