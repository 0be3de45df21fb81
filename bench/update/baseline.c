// The baseline of the update benchmark: a bare web view with one script message handler with
// reply and the bare POST scheme (bench/common/bare_view.c), nothing else. Each message is a
// base64 piece: it is decoded with g_base64_decode, appended to a file (open, write, close, as
// the program does per piece) and answered with the count; the message "begin" starts the file
// and the count afresh. A POST to bench-post://localhost/decode is a piece too: its body, once
// read, is decoded where it lies (g_base64_decode_inplace, no second buffer) and appended the
// same way, and the answer is the count; a POST to any other path only reads the body (the
// engine's own transfer). It serves the bench page itself on loopback and prints the page's
// report.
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

// Appends `size` bytes to the file; FALSE when that failed.
static gboolean append(const guchar* bytes, gsize size) {
  int fd = open(target, O_WRONLY | O_APPEND | O_CLOEXEC);
  gboolean written = fd >= 0 && write(fd, bytes, size) == (ssize_t)size;
  if (fd >= 0) close(fd);
  if (written) received += size;
  return written;
}

static gint64 on_post_body(const char* path, char* body, gsize size) {
  if (strcmp(path, "/decode") != 0) return (gint64)size;
  body[size] = '\0';
  gsize decoded = 0;
  g_base64_decode_inplace(body, &decoded);
  return append((const guchar*)body, decoded) ? (gint64)received : -1;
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
  if (bytes != NULL) written = append(bytes, size);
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
  bare_view_set_post_body(on_post_body);
  return bare_view_run(argv[1], on_message, 900);
}
