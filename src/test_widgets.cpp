// Test build only: the window's widgets as the end-to-end tests read them. When
// VIMEL_TEST_WIDGET_DUMP names a file, SIGUSR2 makes the program write there, as JSON, every
// toplevel window (the main window, dialogs, popup menus) with its widget tree: each widget's
// type, its text (a label's, a button's, an entry's, a window's title, a shortcut's title and
// keys), whether it is visible, mapped and sensitive, its text direction, and where it is on the
// screen. The file is written whole and then renamed into place, so a reader never sees a part.
#include "test_widgets.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace vimel::test_build {
namespace {

std::string text_of(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (GTK_IS_ENTRY(widget)) return gtk_entry_get_text(GTK_ENTRY(widget));
  if (GTK_IS_BUTTON(widget)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    return label != nullptr ? label : "";
  }
  if (GTK_IS_WINDOW(widget)) {
    const char* title = gtk_window_get_title(GTK_WINDOW(widget));
    return title != nullptr ? title : "";
  }
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
    return uri != nullptr ? uri : "";
  }
  return "";
}

const char* direction_name(GtkTextDirection direction) {
  switch (direction) {
    case GTK_TEXT_DIR_RTL:
      return "rtl";
    case GTK_TEXT_DIR_LTR:
      return "ltr";
    default:
      return "none";
  }
}

nlohmann::json describe(GtkWidget* widget, GtkWidget* toplevel, int origin_x, int origin_y,
                        int depth);

struct Children {
  nlohmann::json* list;
  GtkWidget* toplevel;
  int origin_x;
  int origin_y;
  int depth;
};

void add_child(GtkWidget* child, gpointer data) {
  auto* children = static_cast<Children*>(data);
  children->list->push_back(describe(child, children->toplevel, children->origin_x,
                                     children->origin_y, children->depth + 1));
}

nlohmann::json describe(GtkWidget* widget, GtkWidget* toplevel, int origin_x, int origin_y,
                        int depth) {
  nlohmann::json node;
  node["type"] = G_OBJECT_TYPE_NAME(widget);
  node["text"] = text_of(widget);
  node["visible"] = static_cast<bool>(gtk_widget_get_visible(widget));
  node["mapped"] = static_cast<bool>(gtk_widget_get_mapped(widget));
  node["sensitive"] = static_cast<bool>(gtk_widget_is_sensitive(widget));
  node["direction"] = direction_name(gtk_widget_get_direction(widget));
  const char* name = gtk_widget_get_name(widget);
  if (name != nullptr && g_strcmp0(name, G_OBJECT_TYPE_NAME(widget)) != 0) node["name"] = name;
  if (GTK_IS_SHORTCUTS_SHORTCUT(widget)) {
    g_autofree gchar* title = nullptr;
    g_autofree gchar* accelerator = nullptr;
    g_object_get(widget, "title", &title, "accelerator", &accelerator, nullptr);
    node["text"] = title != nullptr ? title : "";
    node["accelerator"] = accelerator != nullptr ? accelerator : "";
  }
  if (GTK_IS_SHORTCUTS_GROUP(widget) || GTK_IS_SHORTCUTS_SECTION(widget)) {
    g_autofree gchar* title = nullptr;
    g_object_get(widget, "title", &title, nullptr);
    node["text"] = title != nullptr ? title : "";
  }
  if (GTK_IS_INFO_BAR(widget))
    node["message_type"] = static_cast<int>(gtk_info_bar_get_message_type(GTK_INFO_BAR(widget)));
  // Where it is: screen coordinates of its top-left corner and its size, in the toolkit's
  // logical pixels (times scale_factor for the X server's).
  int x = 0, y = 0;
  if (gtk_widget_get_realized(widget) &&
      gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y)) {
    node["x"] = origin_x + x;
    node["y"] = origin_y + y;
  }
  node["width"] = gtk_widget_get_allocated_width(widget);
  node["height"] = gtk_widget_get_allocated_height(widget);
  node["scale_factor"] = gtk_widget_get_scale_factor(widget);
  nlohmann::json children = nlohmann::json::array();
  if (GTK_IS_CONTAINER(widget) && depth < 64) {
    Children walk{&children, toplevel, origin_x, origin_y, depth};
    // forall: the internal children too (a dialog's labels, a menu item's label).
    gtk_container_forall(GTK_CONTAINER(widget), add_child, &walk);
  }
  if (GTK_IS_MENU_ITEM(widget)) {
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
      node["submenu"] =
          describe(submenu, gtk_widget_get_toplevel(submenu), origin_x, origin_y, depth + 1);
  }
  node["children"] = std::move(children);
  return node;
}

gboolean dump_widgets(gpointer data) {
  const std::string& path = *static_cast<std::string*>(data);
  nlohmann::json windows = nlohmann::json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    int origin_x = 0, origin_y = 0;
    if (GdkWindow* surface = gtk_widget_get_window(window))
      gdk_window_get_origin(surface, &origin_x, &origin_y);
    nlohmann::json node = describe(window, window, origin_x, origin_y, 0);
    node["popup"] = gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP;
    node["default_direction"] = direction_name(gtk_widget_get_default_direction());
    windows.push_back(std::move(node));
  }
  g_list_free(toplevels);
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << windows.dump(1);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    g_printerr("test build: cannot write %s\n", path.c_str());
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_widget_dump_requests(const std::string& path) {
  if (path.empty()) return;
  g_unix_signal_add(SIGUSR2, dump_widgets, new std::string(path));
}

}  // namespace vimel::test_build
