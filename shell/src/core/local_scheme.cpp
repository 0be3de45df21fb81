#include "local_scheme.hpp"

#include <string>

#include "shell/url.hpp"

namespace shell::detail {
namespace {

void finish_with(WebKitURISchemeRequest* request, int status, const char* reason,
                 const char* mime_type, std::string body) {
  g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime_type);
  // The content type as a header too, so that fetch() sees it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime_type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void not_found(WebKitURISchemeRequest* request) {
  finish_with(request, 404, "Not Found", "text/plain", "not found");
}

// Answers from the asset table, and only from it: the request's address is parsed, its host
// must be "localhost", and its path must be a key of the table byte for byte. Query and
// fragment do not take part. Nothing is read from the file system.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    finish_with(request, 405, "Method Not Allowed", "text/plain", "method not allowed");
    return;
  }
  auto address = url::parse(webkit_uri_scheme_request_get_uri(request));
  if (!address.ok() || address->hostname() != "localhost" || address->port) {
    not_found(request);
    return;
  }
  const Asset* asset = app->context.assets.find(address->pathname());
  if (asset == nullptr) {
    not_found(request);
    return;
  }
  auto bytes = decompress(*asset);
  if (!bytes.ok()) {
    finish_with(request, 500, "Internal Server Error", "text/plain", bytes.error());
    return;
  }
  std::string mime(asset->mime_type);
  finish_with(request, 200, "OK", mime.c_str(), std::move(bytes).value());
}

}  // namespace

void register_local_scheme(App::Impl& app) {
  const char* scheme = app.context.local_scheme.c_str();
  webkit_web_context_register_uri_scheme(app.web_context.get(), scheme, serve, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context.get());
  // Secure: https content and secure-context features work from local pages. Display-isolated:
  // only documents of this scheme may load or show its addresses, so no web page can frame,
  // open or navigate to a local page (only the program itself opens one). CORS-enabled: local
  // pages can fetch() their own assets; other origins never get Access-Control-Allow-Origin.
  // (Registering it as "local" would make fetch() fail, as it does for files.)
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace shell::detail
