/*
 * Carries the answers of page calls back to the calling document, over a script message, a user
 * message or a call scheme request. Text goes out as one tag character and the text: `1` for JSON,
 * `0` for an error, `2` for the key of bytes to collect, `3` for the key of a late answer, `B` for
 * a batch. Bytes are charged to a budget per web view and wait in BytesPickup until they are
 * fetched or copied into shared memory. BatchAnswers gathers the answers of a batch, and what is
 * unfinished when it is sealed goes through LateAnswers. The reply channels check the document's
 * ticket before they send.
 */
#include "page_api/replies.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include "shell/utf8.hpp"

namespace shell::detail {

namespace {

void respond(WebKitURISchemeRequest* request, unsigned status,
             std::optional<std::string_view> origin, GBytes* bytes, const char* type) {
  // The stream keeps a reference of its own to `bytes`, so the caller may drop its own once this
  // returns, even while the engine is still reading.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Without an origin the answer carries no permission for other origins, and a cross-origin
  // script cannot read it. `Vary` keeps an answer given for one origin from being reused for
  // another.
  if (origin) {
    std::string value(*origin);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", value.c_str());
    soup_message_headers_append(headers, "Vary", "Origin");
  }
  // The type again among the headers, which take the place of the response's own.
  soup_message_headers_replace(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Never a document that could run anything, should a frame navigate to an answer.
  soup_message_headers_append(headers, "Content-Security-Policy", "sandbox; default-src 'none'");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish(WebKitURISchemeRequest* request, unsigned status,
            std::optional<std::string_view> origin, char tag, std::string_view text) {
  // Allocated with g_malloc because g_bytes_new_take() frees the buffer with g_free(). Tag `1` and
  // text `[2]` make the four bytes `1[2]`.
  auto* body = static_cast<char*>(g_malloc(text.size() + 1));
  body[0] = tag;
  std::copy(text.begin(), text.end(), body + 1);
  g_autoptr(GBytes) bytes = g_bytes_new_take(body, text.size() + 1);
  respond(request, status, origin, bytes, "text/plain; charset=utf-8");
}

// GBytes over an answer's own bytes (no copy), which keep the answer, and what it holds of its
// budget, until the engine lets go of them.
GBytes* bytes_holding(HeldAnswer answer) {
  // The pointer and size are read after the move into the heap object, which owns the string from
  // then on; deleting it also lets go of the hold.
  auto* held = new HeldAnswer(std::move(answer));
  return g_bytes_new_with_free_func(
      held->bytes->data(), held->bytes->size(),
      [](gpointer p) { delete static_cast<HeldAnswer*>(p); }, held);
}

std::string budget_full() {
  return "too many answers of bytes in flight: a page's answers hold at most " +
         std::to_string(AnswerBudget::kMaxBytesInFlight >> 20) + " MiB until they are read";
}

// 32 lowercase hex digits, the very form that key_of() accepts; a change here must be made there
// too.
std::string random_key() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string key;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int j = 0; j < 8; ++j) key.push_back(kHex[(word >> (j * 4)) & 0xf]);
  }
  return key;
}

// A sealed memfd holding `bytes`: whoever gets the descriptor may read them, and nobody can
// change them any more (no writes, no growing or shrinking). -1 when the system makes none.
int sealed_copy(std::string_view bytes) {
  // Without MFD_ALLOW_SEALING the seals below would be refused.
  int fd = memfd_create("shell-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // write() may take only part of the bytes, so the loop goes on from where it stopped. Empty
  // input skips it and gives a valid, empty descriptor.
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t got = write(fd, bytes.data() + at, bytes.size() - at);
    if (got < 0 && errno == EINTR) continue;
    // Zero counts as a failure as well, since going round again without progress might never end.
    if (got <= 0) {
      close(fd);
      return -1;
    }
    at += static_cast<std::size_t>(got);
  }
  // F_SEAL_SEAL comes along so that whoever receives the descriptor cannot add further seals.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

AnswerBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::move(other.budget_)), view_(other.view_), bytes_(other.bytes_) {
  // With zero bytes the moved-from hold has nothing to return, so the amount is given back once,
  // by its new owner.
  other.bytes_ = 0;
}

AnswerBudget::Hold& AnswerBudget::Hold::operator=(Hold&& other) noexcept {
  // Assigning a hold to itself would otherwise give back its own bytes and leave it empty.
  if (this != &other) {
    give_back();
    budget_ = std::move(other.budget_);
    view_ = other.view_;
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void AnswerBudget::Hold::give_back() {
  if (bytes_ == 0) return;
  // The hold has only a weak pointer to the budget: when the budget has gone first, there is no
  // account left to correct.
  if (auto budget = budget_.lock()) {
    std::lock_guard lock(budget->mutex_);
    auto it = budget->held_.find(view_);
    if (it != budget->held_.end()) {
      // The min keeps the unsigned count from wrapping below zero.
      it->second -= std::min(it->second, bytes_);
      if (it->second == 0) budget->held_.erase(it);
    }
  }
  bytes_ = 0;
}

Result<AnswerBudget::Hold> AnswerBudget::hold(std::uint64_t view, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  std::size_t& held = held_[view];
  // Written as a subtraction because `held + bytes` could overflow. `held` cannot exceed the
  // maximum, as this test precedes each addition. With a maximum of 100 and 70 held, 30 more fit
  // and 31 are refused.
  if (bytes > kMaxBytesInFlight - held) {
    // The lookup above inserted an entry of zero for a view that had none; a refusal takes it out
    // again.
    if (held == 0) held_.erase(view);
    return fail(budget_full());
  }
  held += bytes;
  Hold hold;
  // The budget must be owned by a shared_ptr: otherwise this pointer is empty and the bytes are
  // never given back.
  hold.budget_ = weak_from_this();
  hold.view_ = view;
  hold.bytes_ = bytes;
  return hold;
}

std::size_t AnswerBudget::held(std::uint64_t view) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(view);
  return it == held_.end() ? 0 : it->second;
}

// Drops the answers left for documents that have gone, and their holds with them. No timer does
// this; it happens when put(), take() or answer_pickup() is next called.
void BytesPickup::drop_gone() {
  std::erase_if(waiting_, [](const auto& entry) { return !entry.second.ticket.current(); });
}

std::string BytesPickup::put(std::uint64_t view, std::string_view token, DocumentTicket ticket,
                             HeldAnswer answer) {
  drop_gone();
  std::string key = random_key();
  waiting_.insert_or_assign(
      key, Waiting{view, std::string(token), std::move(ticket), std::move(answer)});
  return key;
}

// An answer can be taken once. The key alone is not enough: view and token must match those given
// to put(), and a mismatch leaves the answer waiting for its own document.
std::optional<HeldAnswer> BytesPickup::take(std::uint64_t view, std::string_view token,
                                            std::string_view key) {
  drop_gone();
  auto it = waiting_.find(key);
  if (it == waiting_.end() || it->second.view != view || it->second.token != token)
    return std::nullopt;
  HeldAnswer answer = std::move(it->second.answer);
  waiting_.erase(it);
  return answer;
}

// Accepts exactly the prefix and 32 lowercase hex digits, so a query, a fragment or capital digits
// give nothing. The key returned is a view into `uri` and lives no longer than that text.
std::optional<std::string_view> BytesPickup::key_of(std::string_view uri, std::string_view scheme) {
  std::string prefix = std::string(scheme) + "://localhost/.bytes/";
  if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view key = uri.substr(prefix.size());
  if (key.size() != 32) return std::nullopt;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return key;
}

namespace {

void refuse_pickup(WebKitUserMessage* message) {
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(BytesPickup::kPickupMessage, nullptr));
}

// An answer on its way into shared memory, on a worker thread of GLib's: a large answer (an
// image's pixels may be 256 MiB) would hold the UI thread as long as the copy takes. The answer
// keeps its hold of the budget until the descriptor has gone to the web process.
struct PickupCopy {
  HeldAnswer answer;
  int fd = -1;
};

// Runs on the worker thread and touches only the copy. The message is left to on_copied(), which
// GTask calls in the main context where the task was created.
void copy_to_memfd(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* copy = static_cast<PickupCopy*>(data);
  copy->fd = sealed_copy(*copy->answer.bytes);
  g_task_return_boolean(task, copy->fd >= 0 ? TRUE : FALSE);
}

void on_copied(GObject*, GAsyncResult* result, gpointer data) {
  // Takes over the reference that answer_pickup() added, so each way out of here releases the
  // message.
  g_autoptr(WebKitUserMessage) message = static_cast<WebKitUserMessage*>(data);
  auto* copy = static_cast<PickupCopy*>(g_task_get_task_data(G_TASK(result)));
  if (!g_task_propagate_boolean(G_TASK(result), nullptr)) return refuse_pickup(message);
  // g_variant_new() reads variable arguments, so the size must have the exact 64-bit type that `t`
  // names.
  const auto size = static_cast<guint64>(copy->answer.bytes->size());
  g_autoptr(GUnixFDList) fds = g_unix_fd_list_new_from_array(&copy->fd, 1);  // takes it
  // The list owns the descriptor now; without this the task's clean-up would close it a second
  // time.
  copy->fd = -1;
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(BytesPickup::kPickupMessage,
                                                    g_variant_new("(t)", size), fds));
}

}  // namespace

// False means only that the message has another name. True means that this one is dealt with, be
// it refused, or answered later from on_copied().
bool BytesPickup::answer_pickup(std::uint64_t view, WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPickupMessage) != 0) return false;
  // No descriptor: the relay fetches the answer instead, if it is still there.
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // The type is checked before unpacking, since g_variant_get() requires parameters that match its
  // format.
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
    refuse_pickup(message);
    return true;
  }
  const char* key = nullptr;
  const char* token = nullptr;
  // `&s` borrows: both strings belong to the message's parameters and are not to be freed.
  g_variant_get(parameters, "(&s&s)", &key, &token);
  drop_gone();
  auto it = waiting_.find(std::string_view(key));
  if (it == waiting_.end() || it->second.view != view || it->second.token != token) {
    refuse_pickup(message);
    return true;
  }
  // The answer leaves the pickup now: it goes in the memfd, or (the system making none) not at
  // all, and the relay's fetch then finds no such answer.
  auto* copy = new PickupCopy{std::move(it->second.answer)};
  waiting_.erase(it);
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, on_copied, g_object_ref(message));
  // The task owns the copy. This closes a descriptor that on_copied() has not handed over, and
  // ends the answer's hold on the budget.
  g_task_set_task_data(task, copy, [](gpointer data) {
    auto* done = static_cast<PickupCopy*>(data);
    if (done->fd >= 0) close(done->fd);
    delete done;
  });
  g_task_run_in_thread(task, copy_to_memfd);
  return true;
}

// The answer may come long after the message handler has returned, hence the references of its
// own. A channel made this way has no pickup, so leave_bytes() fails on it.
ScriptReplyChannel::ScriptReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context,
                                       DocumentTicket ticket)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(glib::take_ref(context)),
      ticket_(std::move(ticket)) {}

ScriptReplyChannel::ScriptReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context,
                                       DocumentTicket ticket, std::shared_ptr<BytesPickup> pickup,
                                       std::uint64_t view)
    : ScriptReplyChannel(reply, context, std::move(ticket)) {
  pickup_ = std::move(pickup);
  view_ = view;
}

// Leaves reply_ and context_ empty; send() chooses its carrier by whether request_ is set.
ScriptReplyChannel::ScriptReplyChannel(WebKitUserMessage* request, DocumentTicket ticket,
                                       std::shared_ptr<BytesPickup> pickup, std::uint64_t view)
    : request_(glib::take_ref(request)),
      ticket_(std::move(ticket)),
      pickup_(std::move(pickup)),
      view_(view) {}

ScriptReplyChannel::~ScriptReplyChannel() {
  // A user message is answered whatever happens: with nothing, when there is no answer (the
  // document has gone), so that the extension lets go of what it keeps for the call.
  if (request_ && !answered_)
    webkit_user_message_send_reply(request_.get(), webkit_user_message_new(kCallMessage, nullptr));
}

void ScriptReplyChannel::resolve(std::string json_text) { send('1', json_text); }

void ScriptReplyChannel::reject(std::string error_text) {
  send('0', utf8::replace_invalid(error_text));
}

void ScriptReplyChannel::resolve_bytes(std::string bytes) {
  resolve_shared_bytes(std::make_shared<const std::string>(std::move(bytes)));
}

void ScriptReplyChannel::resolve_shared_bytes(SharedBytes bytes) {
  // Checked before the bytes are stored, so that nothing is charged for a document that can no
  // longer collect them.
  if (!ticket_.current()) return;
  auto key = leave_bytes(std::move(bytes));
  if (!key) return send('0', key.error());
  send('2', *key);
}

Result<std::string> ScriptReplyChannel::leave_bytes(SharedBytes bytes) {
  if (!pickup_) return fail("this answer cannot carry bytes");
  // The hold is taken before anything is stored: over the budget, the caller gets an error and the
  // pickup is unchanged.
  auto hold = pickup_->budget().hold(view_, bytes->size());
  if (!hold) return fail(hold.error());
  return pickup_->put(view_, token_, ticket_, HeldAnswer{std::move(bytes), std::move(*hold)});
}

void ScriptReplyChannel::answer_batch(std::string_view answers) { send('B', answers); }

// A late answer is kept with its tag in front, and send() adds a tag itself, so the two are split
// here: `1[2]` becomes tag `1` and text `[2]`.
void ScriptReplyChannel::answer_late(std::string_view answer) {
  if (answer.empty()) return send('0', "malformed answer");
  send(answer[0], answer.substr(1));
}

void BatchAnswers::give(std::size_t index, char tag, std::string_view text) {
  // The first answer counts. Each given answer has at least its tag, so an empty string means "not
  // answered yet".
  if (index >= answers_.size() || !answers_[index].empty()) return;
  if (sealed_) {
    // Its place in the batch's reply said where to collect it.
    answers_[index].push_back(tag);
    // A key is sure to exist here: seal() made one for each place that was still empty, and the
    // others returned above.
    late_->give(late_keys_[index], tag, text);
    return;
  }
  std::string& answer = answers_[index];
  answer.reserve(text.size() + 1);
  answer.push_back(tag);
  answer.append(text);
}

// Sends the batch's reply, once. Each answer is written as its length, a colon and itself, so
// `1[2]` followed by an unfinished call gives `4:1[2]33:3` and the 32 digits of the key.
void BatchAnswers::seal() {
  if (sealed_) return;
  sealed_ = true;
  std::string all;
  std::size_t size = 0;
  for (const std::string& each : answers_) size += each.size() + 12;
  all.reserve(size);
  for (std::size_t i = 0; i < answers_.size(); ++i) {
    std::string late;
    if (answers_[i].empty()) {
      // The key is registered before the reply that names it goes out, so a collector always has
      // an entry to find while its document lasts.
      late_keys_[i] = late_->expect(view_, token_, ticket_);
      late = "3" + late_keys_[i];
    }
    const std::string& each = answers_[i].empty() ? late : answers_[i];
    // Counted in UTF-16 units, as JavaScript counts its strings: tag `1` with the text `é` is 2
    // units, though 3 bytes.
    all.append(std::to_string(utf8::utf16_length(each)));
    all.push_back(':');
    all.append(each);
  }
  reply_->answer_batch(all);
}

void LateAnswers::drop_gone() {
  std::erase_if(late_, [](const auto& entry) { return !entry.second.ticket.current(); });
}

// Opens an entry in which answer and collector meet. Whichever comes first is stored there, and
// the second finds it, completes the call and removes the entry.
std::string LateAnswers::expect(std::uint64_t view, std::string_view token, DocumentTicket ticket) {
  drop_gone();
  std::string key = random_key();
  late_.insert_or_assign(key, Late{view, std::string(token), std::move(ticket), std::nullopt, {}});
  return key;
}

void LateAnswers::give(const std::string& key, char tag, std::string_view text) {
  auto it = late_.find(key);
  // No entry is left when the document went and drop_gone() cleared it; the answer is then
  // dropped.
  if (it == late_.end()) return;
  std::string answer(1, tag);
  answer.append(text);
  if (it->second.collector) {
    // Moved out first, because erasing the entry would destroy the collector before it could
    // answer.
    auto collector = std::move(it->second.collector);
    late_.erase(it);
    collector->answer_late(answer);
    return;
  }
  it->second.answer = std::move(answer);
}

void LateAnswers::collect(std::uint64_t view, std::string_view token, std::string_view key,
                          std::unique_ptr<ScriptReplyChannel> reply) {
  drop_gone();
  auto it = late_.find(key);
  // A second collector for the same key is refused, so it cannot displace the one already waiting.
  if (it == late_.end() || it->second.view != view || it->second.token != token ||
      it->second.collector)
    return reply->reject("no such answer");
  if (it->second.answer) {
    std::string answer = std::move(*it->second.answer);
    late_.erase(it);
    return reply->answer_late(answer);
  }
  // Not finished yet: the reply stays open in the entry until give() answers it.
  it->second.collector = std::move(reply);
}

void BatchSlot::resolve(std::string json_text) { answers_->give(index_, '1', json_text); }

void BatchSlot::reject(std::string error_text) {
  answers_->give(index_, '0', utf8::replace_invalid(error_text));
}

void BatchSlot::resolve_bytes(std::string bytes) {
  resolve_shared_bytes(std::make_shared<const std::string>(std::move(bytes)));
}

void BatchSlot::resolve_shared_bytes(SharedBytes bytes) {
  // The bytes are left through the batch's own reply channel, which has the pickup, view and
  // ticket. When the budget is full, only this call fails and the rest of the batch stands.
  auto key = answers_->reply().leave_bytes(std::move(bytes));
  if (!key) return answers_->give(index_, '0', key.error());
  answers_->give(index_, '2', *key);
}

void ScriptReplyChannel::send(char tag, std::string_view text) {
  // A document that has gone gets nothing; the reply is released unanswered.
  if (!ticket_.current()) return;
  // Flushing comes before the answer is handed over, an order SchemeReplyChannel keeps too.
  if (auto events = events_.lock()) events->flush_view(view_);
  std::string reply;
  reply.reserve(text.size() + 1);
  reply.push_back(tag);
  reply.append(text);
  if (request_) {
    if (answered_) return;
    // A user message takes one reply; this also keeps the destructor from sending the empty one.
    answered_ = true;
    // The array is copied into the variant, so the local string may go, and a NUL in the text
    // survives.
    GVariant* body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, reply.data(), reply.size(), 1);
    webkit_user_message_send_reply(request_.get(), webkit_user_message_new(kCallMessage, body));
    return;
  }
  // By length: an error text may hold a NUL (a command name is quoted in it whole).
  g_autoptr(GBytes) bytes = g_bytes_new_static(reply.data(), reply.size());
  // `bytes` only borrows `reply`, so the value must be made while that string is alive.
  g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(context_.get(), bytes);
  webkit_script_message_reply_return_value(reply_.get(), value);
}

SchemeReplyChannel::SchemeReplyChannel(WebKitURISchemeRequest* request, std::string_view origin,
                                       DocumentTicket ticket)
    : request_(glib::take_ref(request)), origin_(origin), ticket_(std::move(ticket)) {}

SchemeReplyChannel::SchemeReplyChannel(WebKitURISchemeRequest* request, std::string_view origin,
                                       DocumentTicket ticket, std::shared_ptr<AnswerBudget> budget,
                                       std::uint64_t view)
    : SchemeReplyChannel(request, origin, std::move(ticket)) {
  budget_ = std::move(budget);
  view_ = view;
}

void SchemeReplyChannel::resolve(std::string json_text) { send('1', json_text); }

void SchemeReplyChannel::reject(std::string error_text) {
  send('0', utf8::replace_invalid(error_text));
}

void SchemeReplyChannel::resolve_bytes(std::string bytes) {
  resolve_shared_bytes(std::make_shared<const std::string>(std::move(bytes)));
}

void SchemeReplyChannel::resolve_shared_bytes(SharedBytes bytes) {
  // send() sees the same stale ticket and ends the request with an error, so neither the tag nor
  // the empty text goes out.
  if (!ticket_.current()) return send('0', "");
  if (!budget_) return send('0', "this answer cannot carry bytes");
  auto hold = budget_->hold(view_, bytes->size());
  if (!hold) return send('0', hold.error());
  resolve_held(HeldAnswer{std::move(bytes), std::move(*hold)});
}

// Takes an answer that already has its hold, so the budget is not asked again. The body is the
// bytes alone, without a tag; the content type sets it apart from a tagged text answer.
void SchemeReplyChannel::resolve_held(HeldAnswer answer) {
  if (!ticket_.current()) return send('0', "");
  if (auto events = events_.lock()) events->flush_view(view_);
  g_autoptr(GBytes) body = bytes_holding(std::move(answer));
  respond(request_.get(), 200, origin_, body, "application/octet-stream");
}

void SchemeReplyChannel::send(char tag, std::string_view text) {
  if (!ticket_.current()) {
    // The request still holds its loader; end it without an answer anybody reads.
    g_autoptr(GError) gone =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the calling document has gone");
    webkit_uri_scheme_request_finish_error(request_.get(), gone);
    return;
  }
  if (auto events = events_.lock()) events->flush_view(view_);
  // The status is 200 for a failed call as well; the tag `0` tells the failure.
  finish(request_.get(), 200, origin_, tag, text);
}

void SchemeReplyChannel::refuse(WebKitURISchemeRequest* request, unsigned status,
                                std::string_view text) {
  // No origin is passed, so a refusal carries no cross-origin permission. No ticket is consulted
  // either, as there is no channel yet.
  finish(request, status, std::nullopt, '0', text);
}

}  // namespace shell::detail
