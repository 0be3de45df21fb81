// The baseline of the update benchmark: a bare web view with one script message handler with
// reply and the bare POST scheme (bench/common/bare_view.c), nothing else. Each message is a
// base64 piece: it is decoded with g_base64_decode, appended to a file (open, write, close, as
// the program does per piece) and answered with the count; the message "begin" starts the file
// and the count afresh. It serves the bench page itself on loopback and prints the page's report.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "../common/bare_view.h"

static const char* target;
static guint64 received;

static gboolean start_file(void) {
  int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return FALSE;
  close(fd);
  received = 0;
  return TRUE;
}

static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)content, (void)data;
  gsize size = 0;
  g_autofree guchar* bytes = NULL;
  gboolean written = FALSE;
  {
    g_autofree char* text = jsc_value_to_string(message);
    if (strcmp(text, "begin") == 0) {
      written = start_file();
    } else {
      bytes = g_base64_decode(text, &size);
    }
  }
  if (bytes != NULL) {
    int fd = open(target, O_WRONLY | O_APPEND | O_CLOEXEC);
    written = fd >= 0 && write(fd, bytes, size) == (ssize_t)size;
    if (fd >= 0) close(fd);
    if (written) received += size;
  }
  if (!written) {
    webkit_script_message_reply_return_error_message(reply, "cannot write the file");
    return TRUE;
  }
  g_autoptr(JSCValue) answer =
      jsc_value_new_number(jsc_value_get_context(message), (double)received);
  webkit_script_message_reply_return_value(reply, answer);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s BENCH_PAGE OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  target = argv[2];
  if (!start_file()) {
    perror("baseline");
    return 2;
  }
  return bare_view_run(argv[1], on_message, 600);
}
