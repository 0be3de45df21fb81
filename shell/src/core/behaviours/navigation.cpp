// The top-level navigation guard and the links that leave the window.
//
// The engine asks twice about a navigation: once for the navigation action (any frame; with the
// user-gesture flag, and again for each redirect step) and once for the response. Only the
// response tells whether the load is the top-level frame's document, so that is where a page
// that the top frame may not show is refused: before anything of it is shown or run. What the
// action stage saw (was it a user's click or key press, and in a document of which origin, as
// its Referer header says) is kept for the address, so that the response stage can hand a
// refused address to the desktop's browser when a user of an admitted document asked for it,
// and drop it otherwise. A page cannot set its own Referer: the engine writes it from the
// requesting document (and leaves it out under a no-referrer policy, which then counts as
// "not an admitted document").
//
// A navigation that commits without a response (about:blank, about:srcdoc) has no response stage,
// and its action stage does not say which frame it is for: it is decided there, by the same rule.
// A cross-origin frame can navigate the top-level frame only with a user's gesture, so one with
// a gesture is the document's that the user pressed in (BehaviourContext::gesture_in), and is
// refused when that document is not one the top-level frame may show, whichever frame it
// navigates; one without a gesture comes from a document that may navigate the top-level frame
// anyway, or is for a frame inside the page. A reload of a window whose top-level document is not
// one it may show loads its first page instead (BehaviourContext::reload).
//
// New-window requests and addresses of schemes the engine cannot show never reach the engine's
// own handling: after a user's action (and within the hand-out limit) an address goes to the
// desktop's opener, and the page stays where it is, when the document that asked for it may hand
// addresses out (an admitted one or one of the window's own, BehaviourContext::may_hand_out). That
// document is told by the request's Referer when it has one, and otherwise by the document the
// user's press reached; a request whose document cannot be told either way is dropped. Only
// addresses of the schemes the window hands out go: http, https, mailto, tel, sms and the
// program's outside schemes (DesktopBehaviour::outside_schemes); nothing else.
//
// Two behaviours live here, DesktopBehaviour's guard_top_navigation and links_to_desktop: one
// policy handler, connected by whichever is installed first, decides for both as the flags say.
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "i18n/text.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

// Schemes the engine shows itself, or that only ever name the page's own data; everything else
// ("mailto", "tel", "sms", ...) belongs to another program of the desktop.
bool engine_shows(std::string_view scheme, const App::Impl& app) {
  for (std::string_view own : {"http", "https", "about", "blob", "data", "file", "javascript", "ws",
                               "wss", "filesystem"}) {
    if (scheme == own) return true;
  }
  for (const auto& extension : app.extensions) {
    if (extension->serves_scheme(scheme)) return true;
  }
  return scheme == app.context.local_scheme;
}

// Bounds what an address handed out may be: a page cannot make us start the opener with
// megabytes of argument.
constexpr std::size_t kMaxHandedOutLength = 8192;

// What the action stage saw of one navigation, for its response stage.
struct SeenAction {
  std::string address;
  bool by_user_of_admitted_document = false;
};

constexpr const char* kRecordKey = "shell-navigation";

// The record of both behaviours of this file: one policy handler decides for either.
struct NavigationGuard {
  explicit NavigationGuard(BehaviourContext& context) : desktop(&context) {}
  BehaviourContext* desktop;
  // The last few navigation actions; a page cannot grow it.
  std::deque<SeenAction> seen;
  static constexpr std::size_t kSeenLimit = 16;
};

// The schemes the window hands to the desktop besides the web's: mail, telephone and text
// messages, and the program's outside schemes; never one the engine shows or a module serves.
bool outside_scheme_handed(const BehaviourContext& desktop, std::string_view scheme) {
  if (engine_shows(scheme, *desktop.app)) return false;
  for (std::string_view handed : {"mailto", "tel", "sms"}) {
    if (scheme == handed) return true;
  }
  const auto& more = desktop.options.outside_schemes;
  return std::find(more.begin(), more.end(), scheme) != more.end();
}

// Hands an http(s) address out to the desktop's browser, or an outside scheme's address to its
// program; file:, data:, javascript:, the local scheme, other schemes and anything unparsable
// never.
bool hand_out(BehaviourContext& desktop, std::string_view address, bool outside_scheme_allowed) {
  if (address.size() > kMaxHandedOutLength) return false;
  auto parsed = url::parse(address);
  if (!parsed.ok()) return false;
  const std::string& scheme = parsed->scheme;
  const bool web = scheme == "http" || scheme == "https";
  if (!web && !(outside_scheme_allowed && outside_scheme_handed(desktop, scheme))) return false;
  if (!desktop.limiter.take(g_get_monotonic_time())) return false;
  return hand_to_desktop(desktop.view, parsed->href(), Handed::kLink);
}

// Whether the document that asked for `action` may hand addresses out, after a user's gesture:
// as its request's Referer names it (the engine writes it from the requesting document), or,
// when the request has none (addresses of other schemes never carry one, nor requests of a
// no-referrer document), the document the user's press reached.
bool asked_by_document_that_may_hand_out(BehaviourContext& desktop,
                                         WebKitNavigationAction* action) {
  if (!webkit_navigation_action_is_user_gesture(action)) return false;
  const std::string requester = requester_origin(webkit_navigation_action_get_request(action));
  if (!requester.empty()) return desktop.may_hand_out(requester);
  return desktop.gesture_in(&BehaviourContext::may_hand_out);
}

// about:blank, about:srcdoc: documents the engine commits without a response.
bool commits_without_response(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed.ok() && parsed->scheme == "about";
}

bool scheme_shown_by_engine(const App::Impl& app, std::string_view address) {
  auto parsed = url::parse(address);
  return !parsed.ok() || engine_shows(parsed->scheme, app);
}

void remember_action(NavigationGuard& guard, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  SeenAction seen;
  seen.address = webkit_uri_request_get_uri(request);
  if (seen.address.size() > kMaxHandedOutLength) return;
  std::string requester = requester_origin(request);
  seen.by_user_of_admitted_document =
      webkit_navigation_action_is_user_gesture(action) && guard.desktop->admitted(requester);
  // A redirect step keeps what its first step was: the Referer of a redirected request is
  // still the requesting document's.
  if (guard.seen.size() >= NavigationGuard::kSeenLimit) guard.seen.pop_front();
  guard.seen.push_back(std::move(seen));
}

std::optional<SeenAction> take_action(NavigationGuard& guard, std::string_view address) {
  for (auto it = guard.seen.rbegin(); it != guard.seen.rend(); ++it) {
    if (it->address == address) {
      SeenAction found = std::move(*it);
      guard.seen.erase(std::next(it).base());
      return found;
    }
  }
  return std::nullopt;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& guard = *static_cast<NavigationGuard*>(data);
  BehaviourContext& desktop = *guard.desktop;
  const bool guard_top = desktop.options.guard_top_navigation;
  const bool links = desktop.options.links_to_desktop;

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (!links) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (address != nullptr && asked_by_document_that_may_hand_out(desktop, action))
      hand_out(desktop, address, /*outside_scheme_allowed=*/true);
    // The engine never opens a window of its own: window.open answers null.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (links && address != nullptr && !scheme_shown_by_engine(*desktop.app, address)) {
      // mailto:, tel:, ...: another program's business; the page stays as it is.
      if (asked_by_document_that_may_hand_out(desktop, action))
        hand_out(desktop, address, /*outside_scheme_allowed=*/true);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (links && address != nullptr &&
        webkit_navigation_action_get_navigation_type(action) ==
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_get_mouse_button(action) == 2) {
      // A middle click on a link asks for a new window, as anywhere on the desktop (a page's
      // own synthetic click is no user's gesture and opens nothing).
      if (asked_by_document_that_may_hand_out(desktop, action))
        hand_out(desktop, address, /*outside_scheme_allowed=*/false);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (guard_top && address != nullptr && commits_without_response(address) &&
        webkit_navigation_action_is_user_gesture(action) &&
        !desktop.gesture_in(&BehaviourContext::may_show_on_top)) {
      // No response will come to decide on: the document the user pressed in asks for it, and
      // the top-level frame may not show that document's kind (see above).
      webkit_policy_decision_ignore(decision);
      log_info(desktop, "navigation-refused", {{"origin", "about:"}, {"to-browser", "no"}});
      return TRUE;
    }
    if (guard_top) remember_action(guard, action);
    return FALSE;
  }

  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && guard_top) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
      return FALSE;  // frames inside the page navigate as the engine decides
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    const char* address = webkit_uri_request_get_uri(request);
    const std::string origin = address != nullptr ? desktop.document_origin(address) : "null";
    std::optional<SeenAction> seen =
        address != nullptr ? take_action(guard, address) : std::nullopt;
    if (desktop.may_show_on_top(origin)) return FALSE;
    webkit_policy_decision_ignore(decision);
    const bool handed = links && seen && seen->by_user_of_admitted_document &&
                        hand_out(desktop, address, /*outside_scheme_allowed=*/false);
    // The origin only: the rest of the address may carry what the page sends there.
    log_info(desktop, "navigation-refused",
             {{"origin", origin}, {"to-browser", handed ? "yes" : "no"}});
    return TRUE;
  }
  return FALSE;
}

// window.open() asks for a web view without a policy decision first: the address goes to the
// desktop's browser as a new-window request's does, and the page gets null.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* desktop = static_cast<BehaviourContext*>(data);
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (address != nullptr && asked_by_document_that_may_hand_out(*desktop, action))
    hand_out(*desktop, address, /*outside_scheme_allowed=*/true);
  return nullptr;
}

// The context menu's "Open Link in Browser".
void open_link_in_browser(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* desktop = static_cast<BehaviourContext*>(data);
  if (parameter == nullptr) return;
  hand_out(*desktop, g_variant_get_string(parameter, nullptr), /*outside_scheme_allowed=*/false);
}

bool cannot_work_here(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  auto* desktop = static_cast<BehaviourContext*>(data);
  // New windows and the engine's own downloads have no place in this window.
  gint link_position = -1;
  gint position = 0;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;) {
    auto* menu_item = static_cast<WebKitContextMenuItem*>(item->data);
    item = item->next;
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(menu_item);
    // The inspector is there for the window's developers (the engine offers it only then).
    const bool inspector =
        action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT && desktop->options.developer_tools;
    if (cannot_work_here(action) && !inspector) {
      if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW && link_position < 0)
        link_position = position;
      webkit_context_menu_remove(menu, menu_item);
      continue;
    }
    ++position;
  }
  std::string link;
  const char* link_uri = webkit_hit_test_result_context_is_link(hit)
                             ? webkit_hit_test_result_get_link_uri(hit)
                             : nullptr;
  if (link_uri != nullptr) {
    auto parsed = url::parse(link_uri);
    if (parsed.ok() && (parsed->scheme == "http" || parsed->scheme == "https"))
      link = parsed->href();
  }
  if (!link.empty()) {
    g_autoptr(GSimpleAction) action =
        g_simple_action_new("open-link-in-browser", G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate", G_CALLBACK(open_link_in_browser), desktop);
    WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(
        G_ACTION(action), _("Open Link in Browser"), g_variant_new_string(link.c_str()));
    webkit_context_menu_insert(menu, item, link_position < 0 ? 0 : link_position);
  }
  return FALSE;  // show the menu
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_MOD1_MASK) return FALSE;
  if (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left) {
    if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Right || event->keyval == GDK_KEY_KP_Right) {
    if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
    return TRUE;
  }
  return FALSE;
}

// The web view's navigation record, made (and its policy handler connected) on first use.
void decide_navigation(BehaviourContext& context) {
  if (glib::attached_record<NavigationGuard>(context.view, kRecordKey) != nullptr) return;
  auto& guard =
      glib::attach_record(context.view, kRecordKey, std::make_unique<NavigationGuard>(context));
  g_signal_connect(context.view, "decide-policy", G_CALLBACK(on_decide_policy), &guard);
}

}  // namespace

void install_navigation_guard(BehaviourContext& context) { decide_navigation(context); }

void install_links_to_desktop(BehaviourContext& context) {
  decide_navigation(context);
  g_signal_connect(context.view, "create", G_CALLBACK(on_create), &context);
  g_signal_connect(context.view, "context-menu", G_CALLBACK(on_context_menu), &context);
  // Ahead of the web view's own handling: the page never sees these keys.
  g_signal_connect(context.view, "key-press-event", G_CALLBACK(on_key_press), context.view);
}

}  // namespace shell::detail
