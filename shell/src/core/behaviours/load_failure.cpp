// A failed top-level load: the shell's page says what happened, in the languages of the
// application's texts, and offers Retry; when the system reports the network back, the load is
// tried again by itself. A TLS error is explained and never bypassed: there is no way on to the
// page from here.
//
// Loads that were stopped rather than failed (cancelled by a newer navigation or the user, a
// navigation the window's rules did not follow, a response turned into a download) are not
// failures and show nothing.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "behaviour.hpp"
#include "own_page.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

enum class FailureKind {
  kOffline,
  kHostNotFound,
  kRefused,
  kTimedOut,
  kConnectionLost,
  kRedirectLoop,
  kBadResponse,
  kTls,
  kOther
};

// The kind's name in the log.
const char* kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::kOffline:
      return "offline";
    case FailureKind::kHostNotFound:
      return "host not found";
    case FailureKind::kRefused:
      return "refused";
    case FailureKind::kTimedOut:
      return "timed out";
    case FailureKind::kConnectionLost:
      return "connection cut";
    case FailureKind::kRedirectLoop:
      return "redirect loop";
    case FailureKind::kBadResponse:
      return "bad response";
    case FailureKind::kTls:
      return "certificate";
    case FailureKind::kOther:
      break;
  }
  return "other";
}

std::string host_of(const char* address) {
  auto parsed = url::parse(address != nullptr ? address : "");
  if (!parsed.ok() || !parsed->host) return address != nullptr ? address : "";
  return parsed->hostname();
}

bool network_available() {
  return g_network_monitor_get_network_available(g_network_monitor_get_default());
}

FailureKind kind_of(const GError* error) {
  if (!network_available()) return FailureKind::kOffline;
  if (error->domain == G_RESOLVER_ERROR) return FailureKind::kHostNotFound;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return FailureKind::kHostNotFound;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return FailureKind::kRefused;
      case G_IO_ERROR_TIMED_OUT:
        return FailureKind::kTimedOut;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return FailureKind::kOffline;
      // The answer stopped before its end ("Connection terminated unexpectedly"), or the
      // connection went while the request was sent (CONNECTION_CLOSED is BROKEN_PIPE too).
      case G_IO_ERROR_PARTIAL_INPUT:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return FailureKind::kConnectionLost;
      default:
        break;
    }
  }
  if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_EOF)) return FailureKind::kConnectionLost;
  if (error->domain == SOUP_SESSION_ERROR) {
    switch (error->code) {
      case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
      case SOUP_SESSION_ERROR_TOO_MANY_RESTARTS:
        return FailureKind::kRedirectLoop;
      case SOUP_SESSION_ERROR_PARSING:
      case SOUP_SESSION_ERROR_ENCODING:
        return FailureKind::kBadResponse;
      default:
        break;
    }
  }
  return FailureKind::kOther;
}

// Whether the load was stopped rather than failed: nothing to show for it.
bool stopped_not_failed(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
    return true;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return true;
  return error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
         error->domain == WEBKIT_DOWNLOAD_ERROR;
}

OwnPage page_for(FailureKind kind, const std::string& address, const std::string& detail) {
  OwnPage page;
  page.kind = kind == FailureKind::kTls ? OwnPageKind::kLoadRefusedTls : OwnPageKind::kLoadFailed;
  page.host = host_of(address.c_str());
  page.address = address;
  page.detail = detail;
  page.button = &OwnPageLanguage::retry;
  switch (kind) {
    case FailureKind::kOffline:
      page.text = &OwnPageLanguage::offline;
      break;
    case FailureKind::kHostNotFound:
      page.text = &OwnPageLanguage::host_not_found;
      break;
    case FailureKind::kRefused:
      page.text = &OwnPageLanguage::refused;
      break;
    case FailureKind::kTimedOut:
      page.text = &OwnPageLanguage::timed_out;
      break;
    case FailureKind::kConnectionLost:
      page.text = &OwnPageLanguage::connection_lost;
      break;
    case FailureKind::kRedirectLoop:
      page.text = &OwnPageLanguage::redirect_loop;
      break;
    case FailureKind::kBadResponse:
      page.text = &OwnPageLanguage::bad_response;
      break;
    case FailureKind::kTls:
      page.text = &OwnPageLanguage::untrusted;
      break;
    case FailureKind::kOther:
      page.text = &OwnPageLanguage::load_failed;
      break;
  }
  return page;
}

std::string tls_reason(GTlsCertificateFlags errors) {
  if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) return "the certificate names another site";
  if (errors & G_TLS_CERTIFICATE_EXPIRED) return "the certificate has expired";
  if (errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) return "the certificate is not valid yet";
  if (errors & G_TLS_CERTIFICATE_REVOKED) return "the certificate was revoked";
  if (errors & G_TLS_CERTIFICATE_UNKNOWN_CA) return "the certificate's issuer is not trusted";
  if (errors & G_TLS_CERTIFICATE_INSECURE) return "the certificate's algorithm is insecure";
  return "the certificate could not be checked";
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
  if (stopped_not_failed(error)) return FALSE;
  const auto& context = *static_cast<const BehaviourContext*>(data);
  const FailureKind kind = kind_of(error);
  const std::string address = failing_uri != nullptr ? failing_uri : "";
  // The kind, the host and which error it was; not the engine's words, which may quote the
  // address.
  log_warning(context, "load-failed",
              {{"kind", kind_name(kind)},
               {"host", host_of(address.c_str())},
               {"error", std::string(g_quark_to_string(error->domain)) + " " +
                             std::to_string(error->code)}});
  show_own_page(view, context.app->context.own_pages, page_for(kind, address, error->message));
  return TRUE;  // instead of the engine's own error text
}

gboolean on_tls_failed(WebKitWebView* view, gchar* failing_uri, GTlsCertificate*,
                       GTlsCertificateFlags errors, gpointer data) {
  const auto& context = *static_cast<const BehaviourContext*>(data);
  const std::string address = failing_uri != nullptr ? failing_uri : "";
  log_warning(context, "load-failed",
              {{"kind", kind_name(FailureKind::kTls)},
               {"host", host_of(address.c_str())},
               {"error", tls_reason(errors)}});
  show_own_page(view, context.app->context.own_pages,
                page_for(FailureKind::kTls, address, tls_reason(errors)));
  return TRUE;  // handled: the engine neither goes on nor shows its own text
}

void retry_if_online(WebKitWebView* view) {
  if (!network_available()) return;
  // Only the page of a failed load: a certificate does not get better with the network. A load
  // under way is left alone (the monitor may report several changes in a row).
  auto address = own_page_address(view, OwnPageKind::kLoadFailed);
  if (!address || webkit_web_view_is_loading(view)) return;
  webkit_web_view_load_uri(view, address->c_str());
}

void on_network_changed(GNetworkMonitor*, gboolean, gpointer data) {
  retry_if_online(static_cast<WebKitWebView*>(data));
}

void on_availability(GObject*, GParamSpec*, gpointer data) {
  retry_if_online(static_cast<WebKitWebView*>(data));
}

}  // namespace

void install_load_failure_page(BehaviourContext& context) {
  WebKitWebView* view = context.view;
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &context);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), &context);
  // Both: some monitors (the network manager's) only announce a change of availability, others
  // also announce route changes that leave it as it was. Disconnected when the web view goes.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  g_signal_connect_object(monitor, "network-changed", G_CALLBACK(on_network_changed), view,
                          static_cast<GConnectFlags>(0));
  g_signal_connect_object(monitor, "notify::network-available", G_CALLBACK(on_availability), view,
                          static_cast<GConnectFlags>(0));
}

}  // namespace shell::detail
