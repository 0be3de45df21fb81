// The baseline of the ipc benchmark: a bare web view with one script message handler with reply
// and the bare POST scheme (bench/common/bare_view.c), nothing else. It serves the bench page
// itself on loopback (cross-origin isolated, for fine timer steps), answers every message with
// a short string, and prints the page's report.
#include <stdio.h>

#include "../common/bare_view.h"

static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)content, (void)data;
  // Read the argument as the page API's transport reads a payload: as UTF-8 text.
  g_autofree char* text = jsc_value_to_string(message);
  g_autoptr(JSCValue) answer = jsc_value_new_string(jsc_value_get_context(message), "\"1.0.0\"");
  webkit_script_message_reply_return_value(reply, answer);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s BENCH_PAGE\n", argv[0]);
    return 2;
  }
  return bare_view_run(argv[1], on_message, 300);
}
