// Internal: scripts of the desktop behaviours in the frames of a web view, in a script world of
// their own.
//
// Page scripts cannot reach that world: its globals, its copies of the built-in objects and its
// message handlers exist only there, and only the shell puts scripts into it. So what a script
// there reads of its frame (`self.origin`, the engine's own record of the document's origin) and
// sends is not the page's to make up, and page script cannot post to its handlers. It shares the
// frame's document with the page: events the engine dispatches (a user's key press, an uncaught
// error) reach it as they reach the page, and the page can dispatch events to it, whose content
// is then the page's.
#pragma once

#include <webkit2/webkit2.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace shell::detail {

inline constexpr const char* kBehaviourWorld = "shell-desktop-behaviours";

// A value of a script's "@NAME@" place.
struct ScriptValue {
  std::string_view name;
  std::string_view text;
};

// `source` with each "@NAME@" of `values` replaced by its text; a value's text is not read again.
std::string fill_script(std::string_view source, std::initializer_list<ScriptValue> values);

// Called with each message that a behaviour's script posts to its handler, for the web view
// whose frame posted it.
using FrameMessageHandler = void (*)(WebKitUserContentManager* content,
                                     WebKitJavascriptResult* message, WebKitWebView* view);

// Puts `source` into every frame of `view` at document start, in the behaviours' world, with
// the message handler `handler` (a name of the behaviour's own) there; every message posted to
// it reaches `on_message` for as long as the web view lives. False when the handler's name is
// taken.
bool add_frame_script(WebKitWebView* view, std::string_view source, const char* handler,
                      FrameMessageHandler on_message);

// Puts `source` into every frame of `view` at document start, in the page's own world, where
// the page's scripts can see and change what it does.
void add_page_world_script(WebKitWebView* view, std::string_view source);

}  // namespace shell::detail
