// Find in page: a find bar at the top of the window, over the engine's find controller.
//
// Ctrl+F opens the bar (or selects its text when it is open), and typing finds as you type;
// Enter, F3 and Ctrl+G go to the next match, Shift+Enter, Shift+F3 and Ctrl+Shift+G to the
// previous one, round past the last; Esc (or the bar's close button) closes it and gives the
// keyboard back to the page. F3 and Ctrl+G with the bar closed open it again on the same text.
// Case does not matter. The keys are the window's: the page never gets them.
//
// The bar says "n of m" or "Not found". The engine tells how many matches a search found but
// not which of them it selected, so the bar counts for itself: every new text is searched from
// the start (the selection is cleared first, and the engine starts at the selection), which is
// match 1, and each step forward or back moves the count by one, round as the engine goes round.
// A click or key press in the page moves the selection the engine starts from, so the next step
// after one starts again from the start rather than show a count that might be wrong. Matches
// in frames count: the engine goes through the focused frame's document first, then the others.
//
// The bar is built the first time it opens: a window that is never searched in has only the
// column that will hold it.
#include <deque>
#include <memory>
#include <string>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "i18n/text.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-find-bar";
// More matches than this are not highlighted or counted one by one; the bar says "more than".
constexpr guint kMaxMatches = 1000;
constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// What a request to the engine was, so that its answer moves the count the right way.
enum class Step { kFirst, kNext, kPrevious };

struct FindBar {
  explicit FindBar(BehaviourContext& context) : context(&context) {}
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  BehaviourContext* context;
  GtkWidget* column = nullptr;                 // the window's, the bar's place at its top
  WebKitFindController* controller = nullptr;  // the web view's, once the bar is built
  GtkWidget* bar = nullptr;                    // the widgets are the window's; null until built
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
  // The requests the engine has not answered yet, oldest first: it answers each once, in order.
  std::deque<Step> waiting;
  std::string text;       // the text searched for
  guint current = 0;      // the selected match, from 1; 0: none
  guint total = 0;        // the matches there are; 0: none found
  bool too_many = false;  // more than kMaxMatches
  // The selection is still the match the count says: nothing in the page moved it since.
  bool in_step = false;
  // The last key event the web view was given (see on_handed_back).
  GdkEventType page_key_type = GDK_NOTHING;
  guint32 page_key_time = 0;
  guint16 page_key_code = 0;
};

void show_count(FindBar& find) {
  std::string shown;
  if (!find.text.empty()) {
    if (find.total == 0 && find.waiting.empty()) {
      shown = _("Not found");
    } else if (find.too_many) {
      shown =
          i18n::fill(_("More than {count} matches"), {{"count", localized_number(kMaxMatches)}});
    } else if (find.current > 0) {
      shown = i18n::fill(_("{current} of {total}"), {{"current", localized_number(find.current)},
                                                     {"total", localized_number(find.total)}});
    }
  }
  gtk_label_set_text(GTK_LABEL(find.count), shown.c_str());
  GtkStyleContext* style = gtk_widget_get_style_context(find.entry);
  const bool failed = !find.text.empty() && find.total == 0 && find.waiting.empty();
  if (failed)
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  else
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
}

// Searches for the text from the start: the answer is match 1.
void search_from_start(FindBar& find) {
  if (find.text.empty()) {
    find.waiting.clear();
    webkit_find_controller_search_finish(find.controller);
    show_count(find);
    return;
  }
  webkit_web_view_execute_editing_command(find.context->view, "Unselect");
  find.waiting.push_back(Step::kFirst);
  webkit_find_controller_search(find.controller, find.text.c_str(), kFindOptions, kMaxMatches);
  find.in_step = true;
}

void step(FindBar& find, Step direction) {
  if (find.text.empty()) return;
  if (!find.in_step || find.total == 0) {
    search_from_start(find);
    return;
  }
  find.waiting.push_back(direction);
  if (direction == Step::kNext)
    webkit_find_controller_search_next(find.controller);
  else
    webkit_find_controller_search_previous(find.controller);
  // The page may have changed since the count: count again.
  webkit_find_controller_count_matches(find.controller, find.text.c_str(), kFindOptions,
                                       kMaxMatches);
}

void on_found(WebKitFindController*, guint match_count, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  if (find.waiting.empty()) return;
  const Step answered = find.waiting.front();
  find.waiting.pop_front();
  if (answered == Step::kFirst) {
    find.too_many = match_count > kMaxMatches;
    find.total = find.too_many ? kMaxMatches : match_count;
    find.current = 1;
  } else if (find.total > 0) {
    if (answered == Step::kNext)
      find.current = find.current >= find.total ? 1 : find.current + 1;
    else
      find.current = find.current <= 1 ? find.total : find.current - 1;
  }
  show_count(find);
}

void on_failed(WebKitFindController*, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  if (!find.waiting.empty()) find.waiting.pop_front();
  find.total = 0;
  find.current = 0;
  find.too_many = false;
  show_count(find);
}

void on_counted(WebKitFindController*, guint match_count, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  if (find.total == 0) return;  // a count for a search that has since failed or changed
  find.too_many = match_count > kMaxMatches;
  find.total = find.too_many ? kMaxMatches : match_count;
  if (find.total == 0) {
    find.current = 0;
  } else if (find.current > find.total) {
    find.current = find.total;
  }
  show_count(find);
}

void on_search_changed(GtkSearchEntry* entry, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (text == find.text) return;
  find.text = text;
  find.total = 0;
  find.current = 0;
  find.too_many = false;
  search_from_start(find);
  show_count(find);
}

void build_bar(FindBar& find);

void open_bar(FindBar& find) {
  if (find.bar == nullptr) build_bar(find);
  const bool was_open = gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find.bar));
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(find.bar), TRUE);
  gtk_widget_grab_focus(find.entry);
  // Typing replaces what was searched before.
  gtk_editable_select_region(GTK_EDITABLE(find.entry), 0, -1);
  if (!was_open && !find.text.empty()) show_count(find);
}

// Closing the bar takes the highlights away and gives the keyboard back to the page.
void on_search_mode(GObject*, GParamSpec*, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find.bar))) return;
  find.waiting.clear();
  webkit_find_controller_search_finish(find.controller);
  // Once the key that closed the bar is done with: the page's keyboard focus follows the
  // toolkit's only from a quiet start.
  gtk_widget_grab_focus(GTK_WIDGET(find.context->view));
  g_timeout_add(
      700, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
}

void on_stop_search(GtkSearchEntry*, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(find.bar), FALSE);
}

// With the bar closed, F3 and Ctrl+G open it again on the same text and go on from the match
// that was selected (the engine, asked for the same text again, starts after the selection
// when the selection is that text), or from the start.
void step_or_open(FindBar& find, Step direction) {
  if (find.bar != nullptr && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find.bar))) {
    step(find, direction);
    return;
  }
  open_bar(find);
  if (find.text.empty()) return;
  if (!find.in_step || find.total == 0) {
    search_from_start(find);
    return;
  }
  guint32 options = kFindOptions;
  if (direction == Step::kPrevious) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
  find.waiting.push_back(direction);
  webkit_find_controller_search(find.controller, find.text.c_str(), options, kMaxMatches);
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter &&
      event->keyval != GDK_KEY_ISO_Enter)
    return FALSE;
  step(find, (event->state & GDK_SHIFT_MASK) ? Step::kPrevious : Step::kNext);
  return TRUE;
}

// The window's keys, before the focused widget (the page or the bar's field) sees them.
gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  auto* record = glib::attached_record<FindBar>(view, kRecordKey);
  if (record == nullptr) return FALSE;
  FindBar& find = *record;
  const Shortcut key = shortcut_of(event);
  if (key.other) return FALSE;
  if (key.keyval == GDK_KEY_F3 && !key.control) {
    step_or_open(find, key.shift ? Step::kPrevious : Step::kNext);
    return TRUE;
  }
  if (!key.control) return FALSE;
  if (key.keyval == GDK_KEY_f && !key.shift) {
    open_bar(find);
    return TRUE;
  }
  if (key.keyval == GDK_KEY_g) {
    step_or_open(find, key.shift ? Step::kPrevious : Step::kNext);
    return TRUE;
  }
  return FALSE;
}

// The user moved the selection in the page (a click, a key): the count starts again.
gboolean on_page_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<FindBar*>(data)->in_step = false;
  return FALSE;
}

gboolean on_page_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  find.page_key_type = event->type;
  find.page_key_time = event->time;
  find.page_key_code = event->hardware_keycode;
  // A key that moves the caret or types moves the selection; Ctrl or Shift alone does not.
  if (event->type == GDK_KEY_PRESS && !event->is_modifier) find.in_step = false;
  return FALSE;
}

// A key that the page did not take comes back from the engine through the toolkit, and the web
// view lets the next key it gets pass on to the window for it. When the keyboard moved to the
// find bar in between (the page still had the Ctrl of Ctrl+F), that key would go to the bar, and
// the web view would let the user's next key in the page go by unseen. It goes back to the web
// view instead, which passes it on to the window as it meant to.
gboolean on_handed_back(GtkWidget*, GdkEventKey* event, gpointer view) {
  auto* record = glib::attached_record<FindBar>(view, kRecordKey);
  if (record == nullptr) return FALSE;
  FindBar& find = *record;
  if (gtk_window_get_focus(find.context->window) == GTK_WIDGET(view)) return FALSE;
  if (event->type != find.page_key_type || event->time != find.page_key_time ||
      event->hardware_keycode != find.page_key_code)
    return FALSE;
  find.page_key_type = GDK_NOTHING;
  gtk_widget_event(GTK_WIDGET(view), reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& find = *static_cast<FindBar*>(data);
  find.in_step = false;
  find.waiting.clear();
  find.total = 0;
  find.current = 0;
  if (find.bar != nullptr && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find.bar)))
    show_count(find);
}

GtkWidget* step_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  atk_object_set_name(gtk_widget_get_accessible(button), tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

void on_next_clicked(GtkButton*, gpointer data) { step(*static_cast<FindBar*>(data), Step::kNext); }
void on_previous_clicked(GtkButton*, gpointer data) {
  step(*static_cast<FindBar*>(data), Step::kPrevious);
}

void build_bar(FindBar& find) {
  find.controller = webkit_web_view_get_find_controller(find.context->view);

  find.entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(find.entry), _("Find in page"));
  atk_object_set_name(gtk_widget_get_accessible(find.entry), _("Find in page"));
  gtk_entry_set_width_chars(GTK_ENTRY(find.entry), 30);
  find.count = gtk_label_new("");
  gtk_widget_set_margin_start(find.count, 6);
  gtk_widget_set_margin_end(find.count, 6);
  GtkWidget* previous = step_button("go-up-symbolic", _("Previous match"));
  GtkWidget* next = step_button("go-down-symbolic", _("Next match"));
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(row), GTK_STYLE_CLASS_LINKED);
  gtk_box_pack_start(GTK_BOX(row), find.entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(line), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(line), find.count, FALSE, FALSE, 0);

  find.bar = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(find.bar), TRUE);
  gtk_container_add(GTK_CONTAINER(find.bar), line);
  // Above the page.
  gtk_box_pack_start(GTK_BOX(find.column), find.bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(find.column), find.bar, 0);
  gtk_widget_show_all(find.bar);

  g_signal_connect(find.entry, "search-changed", G_CALLBACK(on_search_changed), &find);
  g_signal_connect(find.entry, "stop-search", G_CALLBACK(on_stop_search), &find);
  g_signal_connect(find.entry, "key-press-event", G_CALLBACK(on_entry_key), &find);
  g_signal_connect(find.bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), &find);
  g_signal_connect(previous, "clicked", G_CALLBACK(on_previous_clicked), &find);
  g_signal_connect(next, "clicked", G_CALLBACK(on_next_clicked), &find);
  g_signal_connect(find.controller, "found-text", G_CALLBACK(on_found), &find);
  g_signal_connect(find.controller, "failed-to-find-text", G_CALLBACK(on_failed), &find);
  g_signal_connect(find.controller, "counted-matches", G_CALLBACK(on_counted), &find);
}

}  // namespace

void install_find_bar(BehaviourContext& context) {
  auto& find = glib::attach_record(context.view, kRecordKey, std::make_unique<FindBar>(context));
  // The window holds the column, the bar's place above what it held before.
  find.column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(find.column), context.content, TRUE, TRUE, 0);
  context.content = find.column;

  g_signal_connect(context.view, "button-press-event", G_CALLBACK(on_page_input), &find);
  g_signal_connect(context.view, "key-press-event", G_CALLBACK(on_page_key), &find);
  g_signal_connect(context.view, "key-release-event", G_CALLBACK(on_page_key), &find);
  g_signal_connect(context.view, "load-changed", G_CALLBACK(on_load_changed), &find);
  // Connected for as long as the web view lives, which may be shorter or longer than the window.
  g_signal_connect_object(context.window, "key-press-event", G_CALLBACK(on_handed_back),
                          context.view, GConnectFlags(0));
  g_signal_connect_object(context.window, "key-release-event", G_CALLBACK(on_handed_back),
                          context.view, GConnectFlags(0));
  g_signal_connect_object(context.window, "key-press-event", G_CALLBACK(on_window_key),
                          context.view, GConnectFlags(0));
}

}  // namespace shell::detail
