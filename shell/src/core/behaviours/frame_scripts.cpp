// The desktop behaviours' scripts in the frames of a web view (see frame_scripts.hpp).
#include "frame_scripts.hpp"

#include <string>

namespace shell::detail {

// Scans for pairs of '@' and copies the text between places as it stands. Inserted text goes
// straight to the output, so an '@' in it never opens a place.
std::string fill_script(std::string_view source, std::initializer_list<ScriptValue> values) {
  std::string out;
  out.reserve(source.size());
  std::size_t at = 0;
  while (at < source.size()) {
    const std::size_t open = source.find('@', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = source.find('@', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = source.substr(open + 1, close - open - 1);
    const ScriptValue* found = nullptr;
    // The loop runs to the end, so of two values with the same name the later one wins.
    for (const ScriptValue& value : values)
      if (value.name == name) found = &value;
    if (found == nullptr) {
      // The second '@' is kept back because it may open a real place: in "a@b@NAME@", "b" is
      // unknown, so "a@b" is copied and the scan resumes at "@NAME@".
      out.append(source.substr(at, close - at));
      at = close;
      continue;
    }
    out.append(source.substr(at, open - at));
    out.append(found->text);
    at = close + 1;
  }
  // The rest after the last place, including an '@' without a partner.
  out.append(source.substr(at));
  return out;
}

bool add_frame_script(WebKitWebView* view, std::string_view source, const char* handler,
                      FrameMessageHandler on_message) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // Connected before the handler exists, so that no message comes before the connection;
  // disconnected when the web view goes, whichever of the two lives longer.
  const std::string signal = std::string("script-message-received::") + handler;
  const gulong connection = g_signal_connect_object(content, signal.c_str(), G_CALLBACK(on_message),
                                                    view, GConnectFlags(0));
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, handler,
                                                                            kBehaviourWorld)) {
    // Otherwise on_message would also get the messages of the handler that already holds this
    // name.
    g_signal_handler_disconnect(content, connection);
    return false;
  }
  const std::string text(source);
  // The two null lists set no address filter. The content manager keeps its own reference, so ours
  // can go at return.
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBehaviourWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  return true;
}

void add_page_world_script(WebKitWebView* view, std::string_view source) {
  // A string_view need not end in a null character, which the C call needs.
  const std::string text(source);
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
}

}  // namespace shell::detail
