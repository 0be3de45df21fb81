/*
 * Turns the outcome of a page call into one tagged string and hands it to the engine, either as a
 * script message reply or as the response to a scheme request. Both channels lead resolve and
 * reject into their own send(), which checks the document ticket before it answers. Scheme answers
 * are built in finish(), which refuse() also uses directly, with no channel or ticket.
 */
#include "replies.hpp"

#include <algorithm>
#include <optional>

#include "shell/utf8.hpp"

namespace shell::detail {

namespace {

void finish(WebKitURISchemeRequest* request, unsigned status,
            std::optional<std::string_view> origin, char tag, std::string_view text) {
  // One buffer holds tag and text: the result [1,2] becomes the six bytes 1[1,2], and an empty
  // text still gives one byte. The GBytes takes the buffer over and releases it with g_free, so it
  // has to come from g_malloc.
  auto* body = static_cast<char*>(g_malloc(text.size() + 1));
  body[0] = tag;
  std::copy(text.begin(), text.end(), body + 1);
  g_autoptr(GBytes) bytes = g_bytes_new_take(body, text.size() + 1);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size() + 1));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Without an origin the CORS header is left out, and the engine then keeps the answer from a
  // cross-origin fetch.
  if (origin) {
    std::string value(*origin);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", value.c_str());
    soup_message_headers_append(headers, "Vary", "Origin");
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Never a document that could run anything, should a frame navigate to an answer.
  soup_message_headers_append(headers, "Content-Security-Policy", "sandbox; default-src 'none'");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

ScriptReplyChannel::ScriptReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context,
                                       DocumentTicket ticket)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      ticket_(std::move(ticket)) {}

ScriptReplyChannel::~ScriptReplyChannel() {
  g_clear_pointer(&reply_, webkit_script_message_reply_unref);
  g_clear_object(&context_);
}

void ScriptReplyChannel::resolve(std::string json_text) { send('1', json_text); }

void ScriptReplyChannel::reject(std::string error_text) {
  // The text goes on as UTF-8, so invalid sequences are replaced first; resolve passes its JSON
  // text through unchanged.
  send('0', utf8::replace_invalid(error_text));
}

void ScriptReplyChannel::send(char tag, std::string_view text) {
  // A document that has gone gets nothing; the reply is released unanswered.
  if (!ticket_.current()) return;
  std::string reply;
  reply.reserve(text.size() + 1);
  reply.push_back(tag);
  reply.append(text);
  // By length: an error text may hold a NUL (a command name is quoted in it whole).
  g_autoptr(GBytes) bytes = g_bytes_new_static(reply.data(), reply.size());
  // The GBytes only points into `reply`, which must therefore stay alive and unmodified until the
  // value has been made.
  g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(context_, bytes);
  webkit_script_message_reply_return_value(reply_, value);
}

SchemeReplyChannel::SchemeReplyChannel(WebKitURISchemeRequest* request, std::string_view origin,
                                       DocumentTicket ticket)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
      origin_(origin),
      ticket_(std::move(ticket)) {}

SchemeReplyChannel::~SchemeReplyChannel() { g_clear_object(&request_); }

void SchemeReplyChannel::resolve(std::string json_text) { send('1', json_text); }

void SchemeReplyChannel::reject(std::string error_text) {
  send('0', utf8::replace_invalid(error_text));
}

void SchemeReplyChannel::send(char tag, std::string_view text) {
  if (!ticket_.current()) {
    // The request still holds its loader; end it without an answer anybody reads.
    g_autoptr(GError) gone =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the calling document has gone");
    webkit_uri_scheme_request_finish_error(request_, gone);
    return;
  }
  // A rejected call is also sent with status 200, since the tag alone tells failure from success
  // and the page's origin must be able to read the error text.
  finish(request_, 200, origin_, tag, text);
}

void SchemeReplyChannel::refuse(WebKitURISchemeRequest* request, unsigned status,
                                std::string_view text) {
  finish(request, status, std::nullopt, '0', text);
}

}  // namespace shell::detail
