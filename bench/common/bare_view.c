#include "bare_view.h"

#include <dirent.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static GMainLoop* loop;
static char* page;
static gsize page_size;
static int status = 1;
static WebKitWebView* web_view;
static BareViewPostBody post_body;

WebKitWebView* bare_view_web_view(void) { return web_view; }

void bare_view_set_post_body(BareViewPostBody on_body) { post_body = on_body; }

// The bare large-call route: a POST whose body is read whole the plain way for a stream of
// unknown length (each read asks for all the room left in memory that grows by reallocation,
// at least 1 MiB), given to the POST body handler if there is one, then dropped; the answer is
// the handler's count or the body's length. The response allows any origin, as the bench page
// is served from loopback.
static void on_post(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  g_autoptr(GInputStream) body = webkit_uri_scheme_request_get_http_body(request);
  gsize length = 0;
  gint64 count = 0;
  gboolean failed = FALSE;
  if (body != NULL) {
    gsize room = 1 << 20;
    g_autofree char* storage = g_malloc(room);
    while (TRUE) {
      if (room - length < (1 << 16)) {
        room *= 2;
        storage = g_realloc(storage, room);
      }
      gssize got = g_input_stream_read(body, storage + length, room - length, NULL, NULL);
      if (got <= 0) {
        failed = got < 0;
        break;
      }
      length += (gsize)got;
    }
    // The loop leaves at least 64 KiB free past the body.
    if (!failed && post_body != NULL) {
      count = post_body(webkit_uri_scheme_request_get_path(request), storage, length);
      failed = count < 0;
    }
  } else if (post_body != NULL) {
    failed = TRUE;
  }
  if (post_body == NULL) count = (gint64)length;
  if (failed) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the POST failed");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  char* text = g_strdup_printf("%" G_GINT64_FORMAT, count);
  g_autoptr(GInputStream) answer = g_memory_input_stream_new_from_data(text, -1, g_free);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(answer, (gint64)strlen(text));
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Cross-Origin-Resource-Policy", "cross-origin");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// One process's parent and its user + system clock ticks from /proc/<pid>/stat (every thread,
// the exited ones included); FALSE when it is gone or unreadable.
static gboolean read_stat(const char* pid, long* parent, unsigned long long* ticks) {
  g_autofree char* path = g_strdup_printf("/proc/%s/stat", pid);
  g_autofree char* text = NULL;
  if (!g_file_get_contents(path, &text, NULL, NULL)) return FALSE;
  // The command name is in parentheses and may hold spaces: the fields follow the last ")".
  const char* fields = strrchr(text, ')');
  if (fields == NULL) return FALSE;
  char state = 0;
  unsigned long long user = 0, system = 0;
  if (sscanf(fields + 2, "%c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, parent,
             &user, &system) != 4)
    return FALSE;
  *ticks = user + system;
  return TRUE;
}

// The user + system CPU seconds of this process and of each of its descendants that are alive
// now (the web engine's processes are its children) as a JSON object {"<pid>": seconds}, as
// bench/common/cpu.py reads them for the program.
static char* tree_cpu_seconds(void) {
  GArray* pids = g_array_new(FALSE, FALSE, sizeof(long));
  GArray* parents = g_array_new(FALSE, FALSE, sizeof(long));
  GArray* ticks = g_array_new(FALSE, FALSE, sizeof(unsigned long long));
  DIR* proc = opendir("/proc");
  struct dirent* entry;
  while (proc != NULL && (entry = readdir(proc)) != NULL) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    long parent = 0;
    unsigned long long used = 0;
    if (!read_stat(entry->d_name, &parent, &used)) continue;
    long pid = strtol(entry->d_name, NULL, 10);
    g_array_append_val(pids, pid);
    g_array_append_val(parents, parent);
    g_array_append_val(ticks, used);
  }
  if (proc != NULL) closedir(proc);
  const long self = (long)getpid();
  const double tick = (double)sysconf(_SC_CLK_TCK);
  GString* json = g_string_new("{");
  for (guint i = 0; i < pids->len; i++) {
    long p = g_array_index(pids, long, i);
    // Up the parents until this process, or the top.
    for (guint steps = 0; p > 1 && p != self && steps < pids->len; steps++) {
      long up = 0;
      for (guint j = 0; j < pids->len; j++) {
        if (g_array_index(pids, long, j) == p) {
          up = g_array_index(parents, long, j);
          break;
        }
      }
      p = up;
    }
    if (p == self) {
      g_string_append_printf(json, "%s\"%ld\": %.3f", json->len > 1 ? ", " : "",
                             g_array_index(pids, long, i),
                             (double)g_array_index(ticks, unsigned long long, i) / tick);
    }
  }
  g_array_free(pids, TRUE);
  g_array_free(parents, TRUE);
  g_array_free(ticks, TRUE);
  g_string_append_c(json, '}');
  return g_string_free(json, FALSE);
}

static void on_request(SoupServer* server, SoupServerMessage* message, const char* path,
                       GHashTable* query, gpointer data) {
  (void)server, (void)query, (void)data;
  if (strcmp(path, "/report") == 0) {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    g_autoptr(GBytes) bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const char* text = g_bytes_get_data(bytes, &size);
    printf("%.*s\n", (int)size, text);
    fflush(stdout);
    status = 0;
    soup_server_message_set_status(message, 204, NULL);
    g_main_loop_quit(loop);
    return;
  }
  if (strcmp(path, "/cpu") == 0) {
    char* text = tree_cpu_seconds();
    soup_server_message_set_status(message, 200, NULL);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_TAKE, text,
                                     strlen(text));
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_append(headers, "Cross-Origin-Opener-Policy", "same-origin");
  soup_message_headers_append(headers, "Cross-Origin-Embedder-Policy", "require-corp");
  soup_server_message_set_status(message, 200, NULL);
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, page, page_size);
}

static gboolean on_timeout(gpointer data) {
  (void)data;
  fprintf(stderr, "baseline: no report from the bench page\n");
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int bare_view_run(const char* page_path, BareViewMessage on_message, guint timeout_seconds) {
  GError* error = NULL;
  if (!g_file_get_contents(page_path, &page, &page_size, &error)) {
    fprintf(stderr, "baseline: %s\n", error->message);
    return 2;
  }
  gtk_init(NULL, NULL);

  SoupServer* server = soup_server_new(NULL, NULL);
  soup_server_add_handler(server, NULL, on_request, NULL, NULL);
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    fprintf(stderr, "baseline: %s\n", error->message);
    return 2;
  }
  GSList* uris = soup_server_get_uris(server);
  g_autofree char* base = g_uri_to_string(uris->data);
  g_autofree char* address = g_strdup_printf("%sbench.html?via=handler", base);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   NULL);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "bench-post", on_post, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench-post");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench-post");
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", content, NULL);
  web_view = WEBKIT_WEB_VIEW(view);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);

  loop = g_main_loop_new(NULL, FALSE);
  g_timeout_add_seconds(timeout_seconds, on_timeout, NULL);
  g_main_loop_run(loop);
  return status;
}
