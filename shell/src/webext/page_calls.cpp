// The relay's messages to the UI process as user messages of the web page, instead of script
// messages: a script message is read on the UI side through a script context of the UI
// process (every message becomes a script value there, and that context's pages stay in the
// UI process), and costs a main-loop turn more on this side per answered call.
//
// The function is defined in the relay's private world only, so only the relay calls it; it
// carries the relay's text as it is (the head with the frame's token and origin as the relay
// read them in its world, and the call), as bytes, and the answer back as a string. It decides
// and checks nothing: the UI process reads the message as it reads the relay's script message
// (page_api/script_messages.hpp, ScriptMessages::handle_user).
#define G_LOG_DOMAIN "shell-webext"

#include "page_calls.hpp"

#include <glib.h>

namespace shell_webext {

namespace {

// The name shared with the UI process (page_api/replies.hpp, ScriptReplyChannel::kCallMessage).
constexpr char kCallMessage[] = "shell-call";
constexpr char kCallFunction[] = "__shell_call__";

struct Page {
  WebKitWebExtension* extension = nullptr;
  std::uint64_t id = 0;
};

void call_done(JSCValue* done, JSCValue* answer) {
  JSCValue* returned = jsc_value_function_call(done, JSC_TYPE_VALUE, answer, G_TYPE_NONE);
  if (returned != nullptr) g_object_unref(returned);
}

void call_done_with_null(JSCValue* done) {
  g_autoptr(JSCValue) none = jsc_value_new_null(jsc_value_get_context(done));
  call_done(done, none);
}

// The answer is the reply's bytes ("ay"), the UTF-8 of a string; anything else (no answer: the
// message failed on its way, or the calling document had gone) is null.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(JSCValue) done = static_cast<JSCValue*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING))
    return call_done_with_null(done);
  g_autoptr(GBytes) bytes = g_variant_get_data_as_bytes(parameters);
  g_autoptr(JSCValue) answer = jsc_value_new_string_from_bytes(jsc_value_get_context(done), bytes);
  call_done(done, answer);
}

// call(message, done) in the relay's world: sends `message`, a string, to the UI process as a
// user message of this frame's web page; done(answer) with the answer, a string, or null when
// none came. done is called once, also when nothing could be sent.
void send_call(JSCValue* message, JSCValue* done, gpointer data) {
  const auto* page = static_cast<const Page*>(data);
  if (done == nullptr || !jsc_value_is_function(done)) return;
  WebKitWebPage* web_page = webkit_web_extension_get_page(page->extension, page->id);
  if (web_page == nullptr || message == nullptr || !jsc_value_is_string(message))
    return call_done_with_null(done);
  static bool told = false;
  if (!told) {
    told = true;
    g_debug("page calls go through the web-process extension");
  }
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(message);
  WebKitUserMessage* request = webkit_user_message_new(
      kCallMessage, g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
  webkit_web_page_send_message_to_view(web_page, request, nullptr, on_reply, g_object_ref(done));
}

}  // namespace

void define_call_function(JSCContext* context, WebKitWebExtension* extension, std::uint64_t page) {
  g_autoptr(JSCValue) function = jsc_value_new_function(
      context, kCallFunction, G_CALLBACK(send_call), new Page{extension, page},
      [](gpointer data) { delete static_cast<Page*>(data); }, G_TYPE_NONE, 2, JSC_TYPE_VALUE,
      JSC_TYPE_VALUE);
  jsc_context_set_value(context, kCallFunction, function);
}

}  // namespace shell_webext
