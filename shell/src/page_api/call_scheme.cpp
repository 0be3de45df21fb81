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

// The whole body of a request (empty when it has none). The engine's body stream cannot tell
// its size and is slow to read in small steps, so each read asks for all the room left in
// storage that grows by doubling. The body is read after `head`, which it then follows in the
// same storage.
// Nothing when the body runs past `limit` bytes: reading stops there.
std::optional<std::string> request_body(GInputStream* stream, std::size_t limit,
                                        std::string head = {}) {
  std::string body = std::move(head);
  std::size_t size = body.size();
  std::size_t end = size + limit;
  if (!stream) return body;
  constexpr std::size_t kFirstRead = std::size_t{1} << 20;
  while (true) {
    if (body.size() - size < kFirstRead / 16) {
      // One byte past the limit is room enough to tell that the body is too long.
      body.resize(std::min(std::max(2 * body.size(), kFirstRead), end + 1));
      if (body.size() == size) return std::nullopt;
    }
    gssize got =
        g_input_stream_read(stream, body.data() + size, body.size() - size, nullptr, nullptr);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
    if (size > end) return std::nullopt;
  }
  body.resize(size);
  return body;
}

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

// The calling document's token, which the relay puts first in every body: kTokenLength
// lower-case hex digits. None when the body does not begin so.
std::optional<std::string> read_token(GInputStream* stream) {
  if (!stream) return std::nullopt;
  std::string token(kTokenLength, '\0');
  gsize got = 0;
  if (!g_input_stream_read_all(stream, token.data(), token.size(), &got, nullptr, nullptr) ||
      got != token.size())
    return std::nullopt;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return token;
}

std::string body_too_large() {
  return "call too large (at most " + std::to_string(kMaxCallBytes) + " bytes of arguments)";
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
// the body begins with the calling document's token, which its relay introduced through the
// message handler together with its frame's origin and place (ViewRecord::note_frame). Only that
// relay holds the token: it lives in the relay's private world, and a body is never shown to
// page script. A request whose token no relay of the view introduced, or that comes from another
// origin than the one its relay told (the Origin header, which the engine sets), is refused:
// a frame that fetches the scheme by hand gets nothing, not even its own rights. The decision
// comes before anything else: there is no preflight, and a request is delivered even when its
// answer is withheld from the page, so a refused call's body is not even read. The scheme
// carries no event channel; the relay sends event.listen and event.unlisten through its message
// handler.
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
  // A body longer than any call may be is refused unread when the headers state its length,
  // and otherwise as soon as reading it passes the limit.
  if (auto length = stated_length(headers); length && *length > kMaxCallBytes + kTokenLength)
    return channel->reject(body_too_large());
  g_autoptr(GInputStream) body = webkit_uri_scheme_request_get_http_body(request);
  const std::optional<std::string> token = read_token(body);
  const KnownFrame* frame = token ? record->frame(*token) : nullptr;
  if (frame == nullptr || frame->origin != *origin)
    return channel->reject("call refused: the calling frame cannot be told");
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
  bool too_large = false;
  std::optional<Payload> payload = [&]() -> std::optional<Payload> {
    if (target->bytes || !target->key) {
      auto text = request_body(body, kMaxCallBytes);
      if (!text) {
        too_large = true;
        return std::nullopt;
      }
      if (target->bytes) return bytes_payload(*text);
      return Payload::json(std::move(*text));
    }
    // The one string argument as it arrived (the engine sent the string as UTF-8, a lone
    // surrogate as U+FFFD, as our JSON decoder reads an escaped one), made into the JSON text
    // {<key>: <string>} in the storage it is read into: the same payload the JSON body would
    // have given, with no second copy of the string when it needs no escapes.
    std::string head = keyed_json_head(*target->key);
    std::size_t value_begin = head.size();
    auto text = request_body(body, kMaxCallBytes, std::move(head));
    if (!text) {
      too_large = true;
      return std::nullopt;
    }
    close_keyed_json(*text, value_begin);
    return Payload::json(std::move(*text));
  }();
  if (too_large) return channel->reject(body_too_large());
  if (!payload) return channel->reject("malformed page call");
  Reply answer(std::move(channel), permit->command());
  router_.route(std::move(*permit), std::move(*payload), *app, events_, std::move(answer));
}

}  // namespace shell::detail
