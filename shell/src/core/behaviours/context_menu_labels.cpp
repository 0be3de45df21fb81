// The engine's context-menu items in the user's language (DesktopBehaviour::context_menu_labels).
// The engine translates its own items into the languages it ships catalogues for, and Persian is
// not one of them; so each of its items that our catalogue translates into the user's language
// is put back as the same stock action under our label. An item our catalogue does not
// translate keeps the engine's label (in a language the engine knows, its own translation), and
// so do the spelling suggestions, which are words, and every item of ours.
//
// Runs after the other behaviours' context-menu handlers (it is installed after them), so it
// sees the menu they made.
#include <array>
#include <string_view>

#include "behaviour.hpp"
#include "i18n/text.hpp"

namespace shell::detail {
namespace {

struct Label {
  WebKitContextMenuAction action;
  // The engine's English label, for an action whose label says its state; null otherwise.
  const char* engine_label;
  const char* ours;
};

// The engine's own English labels, with their access keys, are the texts here.
constexpr std::array kLabels = {
    Label{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, nullptr, N_("_Back")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, nullptr, N_("_Forward")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_STOP, nullptr, N_("_Stop")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_RELOAD, nullptr, N_("_Reload")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_CUT, nullptr, N_("Cu_t")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_COPY, nullptr, N_("_Copy")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_PASTE, nullptr, N_("_Paste")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, nullptr, N_("Paste As Plain _Text")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_DELETE, nullptr, N_("_Delete")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, nullptr, N_("Select _All")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, nullptr, N_("Insert _Emoji")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, nullptr, N_("_Open Link")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, nullptr, N_("Copy Link Loc_ation")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, nullptr, N_("_Download Linked File")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, nullptr, N_("Cop_y Image")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, nullptr,
          N_("Copy Image _Address")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, nullptr, N_("Sa_ve Image As")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, nullptr,
          N_("Cop_y Video Link Location")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, nullptr,
          N_("Cop_y Audio Link Location")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, nullptr, N_("Download _Video")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, nullptr, N_("Download _Audio")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, nullptr, N_("_Play")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, nullptr, N_("_Pause")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, nullptr, N_("_Mute")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, "_Show Media Controls",
          N_("_Show Media Controls")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, "_Hide Media Controls",
          N_("_Hide Media Controls")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP, nullptr, N_("Toggle Media _Loop Playback")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, nullptr,
          N_("Switch Video to _Fullscreen")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, nullptr, N_("No Guesses Found")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, nullptr, N_("_Ignore Spelling")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, nullptr, N_("_Learn Spelling")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, nullptr, N_("Ignore _Grammar")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, nullptr, N_("_Font")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_BOLD, nullptr, N_("_Bold")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_ITALIC, nullptr, N_("_Italic")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, nullptr, N_("_Underline")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_OUTLINE, nullptr, N_("_Outline")},
    Label{WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, nullptr, N_("Inspect _Element")},
};

// The item's label as the engine gave it.
std::string_view label_of(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The engine keeps the label only on the item's GtkAction.
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const char* label = action != nullptr ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label != nullptr ? label : "";
}

// Our translation of the item's label into the user's language; null when there is none.
const char* our_label(WebKitContextMenuItem* item) {
  const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  for (const Label& label : kLabels) {
    if (label.action != action) continue;
    if (label.engine_label != nullptr && label_of(item) != label.engine_label) continue;
    const char* translated = _(label.ours);
    return translated != label.ours ? translated : nullptr;
  }
  return nullptr;
}

void relabel(WebKitContextMenu* menu) {
  gint position = 0;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; ++position) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    entry = entry->next;
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      relabel(submenu);
      continue;
    }
    const char* label = our_label(item);
    if (label == nullptr) continue;
    WebKitContextMenuItem* replacement = webkit_context_menu_item_new_from_stock_action_with_label(
        webkit_context_menu_item_get_stock_action(item), label);
    // A new item is enabled and unchecked: it takes the engine's state for this menu (Back with
    // no page to go back to stays disabled, Paste with nothing to paste, a checked Mute).
    GAction* was = webkit_context_menu_item_get_gaction(item);
    GAction* now = webkit_context_menu_item_get_gaction(replacement);
    if (G_IS_SIMPLE_ACTION(now) && was != nullptr) {
      g_simple_action_set_enabled(G_SIMPLE_ACTION(now), g_action_get_enabled(was));
      g_autoptr(GVariant) state = g_action_get_state(was);
      const GVariantType* type = g_action_get_state_type(now);
      if (state != nullptr && type != nullptr && g_variant_is_of_type(state, type))
        g_simple_action_set_state(G_SIMPLE_ACTION(now), state);
    }
    webkit_context_menu_remove(menu, item);
    webkit_context_menu_insert(menu, replacement, position);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  relabel(menu);
  return FALSE;  // show the menu
}

}  // namespace

void install_context_menu_labels(BehaviourContext& context) {
  g_signal_connect(context.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace shell::detail
