// The baseline of the events benchmark: the bare engine (bench/common/bare_view.c) delivering
// events the plainest way it can, with one engine call per event into a page function that calls
// every listener. The message "emit <count>" makes `count` such calls in a row (a native
// emitter); any other message is a page's emit, delivered back to the page by one engine call
// and answered with null. It serves the bench page itself on loopback and prints its report.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../common/bare_view.h"

#define MAX_EMITS 100000

static void deliver(const char* function, const char* payload) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, NULL);
  g_variant_dict_insert(&arguments, "p", "s", payload);
  webkit_web_view_call_async_javascript_function(bare_view_web_view(), function, -1,
                                                 g_variant_dict_end(&arguments), NULL, NULL, NULL,
                                                 NULL, NULL);
}

static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)content, (void)data;
  g_autofree char* text = jsc_value_to_string(message);
  if (strncmp(text, "emit ", 5) == 0) {
    long count = strtol(text + 5, NULL, 10);
    if (count < 0 || count > MAX_EMITS) {
      webkit_script_message_reply_return_error_message(reply, "count out of range");
      return TRUE;
    }
    for (long i = 0; i < count; i++) {
      char payload[32];
      snprintf(payload, sizeof payload, "{\"n\":%ld}", i);
      deliver("__benchTick(p)", payload);
    }
  } else {
    deliver("__benchBurst(p)", text);
  }
  g_autoptr(JSCValue) answer = jsc_value_new_null(jsc_value_get_context(message));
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
