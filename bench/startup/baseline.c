// The baseline of the startup benchmark: the plainest WebKitGTK program that shows the page the
// test build shows, configured from the same test-only settings (VIMEL_TEST_PANEL_URL, the
// proxy VIMEL_TEST_PROXY, the certificate VIMEL_TEST_CERT_FILE trusted for the hosts of
// VIMEL_TEST_CERT_HOSTS, and the document-start script VIMEL_TEST_INIT_SCRIPT): a maximised
// window with one web view and nothing else. It runs until it is ended.
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char* setting(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? value : "";
}

int main(void) {
  const char* url = setting("VIMEL_TEST_PANEL_URL");
  if (*url == '\0') {
    fprintf(stderr, "bench_startup_baseline: VIMEL_TEST_PANEL_URL is not set\n");
    return 2;
  }
  gtk_init(NULL, NULL);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (*setting("VIMEL_TEST_PROXY") != '\0') {
    g_autoptr(WebKitNetworkProxySettings) proxy =
        webkit_network_proxy_settings_new(setting("VIMEL_TEST_PROXY"), NULL);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        proxy);
  }
  if (*setting("VIMEL_TEST_CERT_FILE") != '\0') {
    g_autoptr(GError) error = NULL;
    g_autoptr(GTlsCertificate) certificate =
        g_tls_certificate_new_from_file(setting("VIMEL_TEST_CERT_FILE"), &error);
    if (certificate == NULL) {
      fprintf(stderr, "bench_startup_baseline: %s\n", error->message);
      return 2;
    }
    g_auto(GStrv) hosts = g_strsplit(setting("VIMEL_TEST_CERT_HOSTS"), ",", -1);
    for (char** host = hosts; *host != NULL; host++)
      if (**host != '\0')
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, *host);
  }
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  if (*setting("VIMEL_TEST_INIT_SCRIPT") != '\0') {
    g_autofree char* source = NULL;
    g_autoptr(GError) error = NULL;
    if (!g_file_get_contents(setting("VIMEL_TEST_INIT_SCRIPT"), &source, NULL, &error)) {
      fprintf(stderr, "bench_startup_baseline: %s\n", error->message);
      return 2;
    }
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
  }
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", content, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}
