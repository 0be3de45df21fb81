// Internal: the event channels of the page API. Each document that listens has a channel in
// its web view: the listeners it registered, and for documents below the top level, the reply
// held back until there are events to hand over (the relay waits with a call of its own). The
// top-level document gets its events as arguments of a call into the relay's world, so no
// payload is ever part of a script's source text. The events of one main-loop turn go to each
// document together: one call for the top-level document, one answer of a frame's wait.
//
// A channel lives as long as its document: the relay says when the document is unloaded for
// good (its frame navigated or removed, or the page left without being cached), and the
// channel goes. A document kept in the back/forward cache keeps its channel, which hears
// nothing while the document is hidden and works again when it is shown. Everything a page can
// make a channel hold is bounded (the limits below), so a document that never says goodbye
// costs little and not for long.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page_api/replies.hpp"
#include "shell/result.hpp"

namespace shell::detail {

// Listeners one document may register. A panel needs a handful; a page that registers more is
// refused, so no document can make every emit walk a long list.
inline constexpr std::size_t kMaxListenersPerDocument = 1000;
// Documents of one web view that may listen at once (the top-level document, its frames and
// the pages kept in the back/forward cache).
inline constexpr std::size_t kMaxChannelsPerView = 64;
// Top-level documents of one web view whose channels are kept: the current one and those in
// the back/forward cache. The oldest goes first when a new one listens, in case the engine
// dropped a cached page without the relay telling.
inline constexpr std::size_t kMaxTopDocumentsPerView = 4;
// What a frame may leave queued before it comes back for its events. A frame that leaves more
// is taken to be gone, and its channel is dropped.
inline constexpr std::size_t kMaxQueuedEvents = 1024;
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{8} << 20;
// What all frames of one web view may leave queued together; over it, the channel with the
// most queued goes first.
inline constexpr std::size_t kMaxQueuedBytesPerView = std::size_t{32} << 20;
// Events of one main-loop turn go to a document together, in one engine call (one answer of a
// frame's wait); a turn that emits more than this to a document sends them in several.
inline constexpr std::size_t kMaxBatchEvents = 1024;
inline constexpr std::size_t kMaxBatchBytes = std::size_t{4} << 20;

class EventChannels {
 public:
  // `world` is the relay's script world; `deliver_body` the body of the function called there.
  EventChannels(const char* world, const char* deliver_body);
  ~EventChannels();
  EventChannels(const EventChannels&) = delete;
  EventChannels& operator=(const EventChannels&) = delete;

  void add_view(std::uint64_t view_id, WebKitWebView* view);
  void remove_view(std::uint64_t view_id);

  // `top`: the document is the view's top-level one. Fails with the text for the page when a
  // bound is reached.
  Result<void> listen(std::uint64_t view_id, bool top, std::string_view token,
                      std::string_view event, std::uint64_t handler);
  void unlisten(std::uint64_t view_id, std::string_view token, std::string_view event,
                std::uint64_t handler);
  // A document below the top level asks for its events: the reply is answered with the queued
  // events at once, or kept until there are some. A document without a channel (or the top
  // one, or a hidden one) is answered null: it has nothing to wait for.
  void wait(std::uint64_t view_id, bool top, std::string_view token,
            WebKitScriptMessageReply* reply, JSCContext* context);

  // The document `token` was unloaded for good: its channel goes.
  void drop_document(std::uint64_t view_id, std::string_view token);
  // The document went into the back/forward cache, or came back from it.
  void set_hidden(std::uint64_t view_id, std::string_view token, bool hidden);

  // How many channels, in every web view or in the web views `*only` names, listen to `event`.
  std::size_t listening(const std::vector<std::uint64_t>* only, std::string_view event) const;
  // To every listener of `event`, in every web view, or in the web views `*only` names. The
  // event is gathered with the others of this main-loop turn for each document, and they go
  // together at the end of the turn (or before an answer to the view, see EventFlush).
  void deliver(const std::vector<std::uint64_t>* only, std::string_view event,
               std::string_view json_payload);

  // Sends what the view's documents gathered (flush_all: every view's).
  void flush_view(std::uint64_t view_id);
  void flush_all();
  // What answers call before they answer; it goes with this object.
  std::weak_ptr<EventFlush> flusher() const { return flusher_; }

 private:
  struct Channel;
  struct View;
  void flush(View& view);
  void schedule_flush();
  void send_to_top(WebKitWebView* view, const std::string& token, Channel& channel) const;

  const char* world_;
  const char* deliver_body_;
  std::uint64_t next_channel_ = 0;
  std::map<std::uint64_t, std::unique_ptr<View>> views_;
  guint flush_source_ = 0;
  std::shared_ptr<EventFlush> flusher_;
};

}  // namespace shell::detail
