#include "bare_view.h"

#include <libsoup/soup.h>
#include <stdio.h>
#include <string.h>

static GMainLoop* loop;
static char* page;
static gsize page_size;
static int status = 1;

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
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", content, NULL);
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
