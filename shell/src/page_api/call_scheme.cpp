#include "page_api/call_scheme.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "calls/bulk_request.hpp"
#include "calls/relay_message.hpp"
#include "page_api/call_bounds.hpp"

namespace shell::detail {

namespace {

// The body's length as the request's headers state it, when they do.
std::optional<std::uint64_t> stated_length(SoupMessageHeaders* headers) {
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, "Content-Length");
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  std::uint64_t length = g_ascii_strtoull(value, &end, 10);
  if (*end != '\0') return std::nullopt;
  return length;
}

// The calling document's token, which the relay sends in the Content-Language header of every
// post (a header that script may set without a preflight, and that holds a token's characters):
// kTokenLength lower-case hex digits. None when the header is not that.
std::optional<std::string> header_token(SoupMessageHeaders* headers) {
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Language") : nullptr;
  if (value == nullptr) return std::nullopt;
  std::string token(value);
  if (token.size() != kTokenLength) return std::nullopt;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return token;
}

std::string body_too_large(std::size_t limit = kMaxCallBytes) {
  return "call too large (at most " + std::to_string(limit) + " bytes of arguments)";
}

}  // namespace

void CallScheme::register_on(WebKitWebContext* context, WebKitURISchemeRequestCallback on_request,
                             gpointer data) const {
  webkit_web_context_register_uri_scheme(context, name_.c_str(), on_request, data, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name_.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name_.c_str());
}

// Which frame calls: the engine does not say (a scheme request names its web view only), so
// the request carries the calling document's token, which its relay introduced through the
// message handler together with its frame's origin and place (ViewRecord::note_frame). Only that
// relay holds the token: it lives in the relay's private world, and neither the headers nor the
// body of a request are shown to page script. A request whose token no relay of the view
// introduced, or that comes from another origin than the one its relay told (the Origin header,
// which the engine sets), is refused: a frame that fetches the scheme by hand gets nothing, not
// even its own rights. The decision comes before anything else: there is no preflight, and a
// request is delivered even when its answer is withheld from the page, so a refused call's body is
// not even read. The scheme carries no event channel; the relay sends event.listen and
// event.unlisten through its message handler.
void CallScheme::handle(WebKitURISchemeRequest* request, const ViewRecord* record,
                        const AppHandle* app) const {
  if (record == nullptr || app == nullptr) {
    SchemeReplyChannel::refuse(request, 403, "no page API in this web view");
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto origin =
      bulk_origin(method ? method : "",
                  origin_header ? std::optional<std::string_view>(origin_header) : std::nullopt);
  if (!origin) {
    SchemeReplyChannel::refuse(request, 405, origin.error());
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto channel = std::make_unique<SchemeReplyChannel>(request, *origin, record->ticket(),
                                                      pickup_->shared_budget(), record->id());
  channel->set_event_flush(events_.channels().flusher());
  // A body longer than any call may be is refused unread when the headers state its length,
  // and otherwise as soon as reading it passes the limit.
  if (auto length = stated_length(headers); length && *length > kMaxCallBytes)
    return channel->reject(body_too_large());
  // The caller is known before the body is touched: the engine's body reader crashes on a body
  // of blobs, which any page can post, so only a relay's own request has its body read.
  const std::optional<std::string> token = header_token(headers);
  const KnownFrame* frame = token ? record->frame(*token) : nullptr;
  if (frame == nullptr || frame->origin != *origin)
    return channel->reject("call refused: the calling frame cannot be told");
  g_autoptr(GInputStream) body = webkit_uri_scheme_request_get_http_body(request);
  // The relay fetching a bytes answer of a call it made through the message handler.
  if (auto key = BytesPickup::key_of(uri, name_)) {
    if (auto answer = pickup_->take(record->id(), *token, *key))
      return channel->resolve_held(std::move(*answer));
    return channel->reject("no such answer");
  }
  auto target = parse_bulk_target(uri, name_);
  if (!target) return channel->reject(target.error());
  const Caller caller{*origin, record->window(*app), record->handle(), frame->top, *token};
  auto permit = router_.permitted(std::move(target->command), caller);
  if (!permit) return channel->reject(std::move(permit).error());
  // The body read into storage sized from the length the relay stated, this view's spare
  // when it has one (call_body.hpp).
  BodyStorage storage = spares_->take(record->id());
  // Raw bytes are bounded as their base64 text is.
  const std::size_t limit = target->raw ? kMaxCallLength / 4 * 3 : kMaxCallBytes;
  const bool too_large = !read_body(body, storage, target->length, limit);
  std::optional<Payload> payload = [&]() -> std::optional<Payload> {
    if (too_large) {
      spares_->give(record->id(), std::move(storage));
      return std::nullopt;
    }
    if (target->bytes) {
      auto bytes = bytes_payload(std::string_view(storage.data(), storage.size()));
      spares_->give(record->id(), std::move(storage));
      return bytes;
    }
    auto block = std::make_shared<BodyBlock>(std::move(storage), spares_, record->id());
    // Raw bytes are the body itself, held where they were read.
    if (target->raw) return Payload::bytes(std::move(block));
    // The one string argument as it arrived (the engine sent the string as UTF-8, a lone
    // surrogate as U+FFFD, as our JSON decoder reads an escaped one), read where it lies: its
    // JSON text {<key>: <string>} is made only if a command asks for it (Payload::keyed).
    if (target->key) return Payload::keyed(std::move(*target->key), std::move(block));
    return Payload::json(std::move(block));
  }();
  if (too_large) return channel->reject(body_too_large(limit));
  if (!payload) return channel->reject("malformed page call");
  Reply answer(std::move(channel), permit->command());
  router_.route(std::move(*permit), std::move(*payload), *app, events_, std::move(answer));
}

}  // namespace shell::detail
