// Internal: the resources that pages make through the built-in interfaces (decoded images,
// menus), owned by the document that made them.
//
// A resource belongs to one document of one web view: the calling web view's id and the
// calling document's token (the frame token the relay sends with each call). A call that comes
// without a token (through the call scheme, which cannot tell frames apart) belongs to the
// view's top-level document of that moment: its token once a call of that document has named
// it, and until then a place of its own that becomes that document's when its token is known.
// Everything a document holds goes when it goes: when its relay reports it unloaded for good
// (release_document), when the view goes or its web process ends (release_view), and when it
// belongs to a top-level document older than the view's last kKeptTopDocuments
// (new_top_document): the current one and those that the back/forward cache may hold, whose
// documents keep what they made for when they are shown again. A document shown again counts
// from then on as one of the current top-level document (document_shown). When a page needs room
// for something new, what the oldest kept top-level document's documents hold goes first.
//
// Ids are never reused within a run. A page (everything in one web view) holds at most
// kMaxPagePixelBytes of decoded pixels, kMaxPageMenuBytes of menus and kMaxPageResources
// resources at once.
//
// No toolkit here; the table is used on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace shell::detail {

struct Caller;

inline constexpr std::size_t kMaxPagePixelBytes = std::size_t{512} << 20;
inline constexpr std::size_t kMaxPageMenuBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxPageResources = 4096;
// Top-level documents of one web view whose documents keep their resources: the current one and
// those in the back/forward cache (as many as the event channels keep).
inline constexpr std::uint64_t kKeptTopDocuments = 4;

class Resource {
 public:
  Resource();
  virtual ~Resource();
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  // The decoded pixel bytes held, counted against the page's bound.
  virtual std::size_t pixel_bytes() const { return 0; }
  // What a menu holds, counted against the page's bound on menus; it changes only together
  // with resize_menu().
  virtual std::size_t menu_bytes() const { return 0; }
};

// Held by shared pointer: work that finishes later holds it weakly (weak_from_this).
class ResourceTable : public std::enable_shared_from_this<ResourceTable> {
 private:
  struct Document;

 public:
  // Who a resource belongs to.
  struct Owner {
    std::uint64_t view = 0;
    std::string document;  // a frame token, or "" for the top-level document not yet named
  };

  // A creation in progress (an image being decoded, say): it keeps its document's place, and
  // add() refuses it once that document has gone.
  class Claim {
   public:
    Claim() = default;

   private:
    friend class ResourceTable;
    std::uint64_t view_ = 0;
    std::weak_ptr<Document> document_;
  };

  // The owner of what `caller` makes or asks for. A call from the view's top-level frame with
  // a token names the view's top-level document.
  Owner owner(const Caller& caller);

  Claim claim(const Owner& owner);
  // Whether the caller's page has room for `pixel_bytes` more, `menu_bytes` more and one more
  // resource, once what earlier top-level documents kept is released as far as needed: the text
  // to reject with when it has not.
  Result<void> room(const Owner& owner, std::size_t pixel_bytes, std::size_t menu_bytes = 0);
  // A menu of the owner's page that held `old_bytes` is to hold `new_bytes`: counted, or the
  // text to reject the change with when the page's menus would be over their bound.
  Result<void> resize_menu(const Owner& owner, std::size_t old_bytes, std::size_t new_bytes);
  // Adds `resource` for the claim's document: its id, or why not (the document has gone, or
  // its page is full).
  Result<std::uint64_t> add(const Claim& claim, std::unique_ptr<Resource> resource);
  Result<std::uint64_t> add(const Owner& owner, std::unique_ptr<Resource> resource) {
    return add(claim(owner), std::move(resource));
  }

  // The owner's resource `rid` of type T, or null (unknown, released, another document's, or
  // another kind).
  template <class T>
  T* find(const Owner& owner, std::uint64_t rid) const {
    return dynamic_cast<T*>(find_any(owner, rid));
  }
  // Releases the owner's resource `rid`; false when it has none of that id.
  bool close(const Owner& owner, std::uint64_t rid);

  // Releases everything that document `token` of web view `view` holds.
  void release_document(std::uint64_t view, std::string_view token);
  // Releases everything that web view `view` holds: the view has gone, or its web process.
  void release_view(std::uint64_t view);
  // Another top-level document was committed in `view`: documents of top-level documents
  // older than the last kKeptTopDocuments are released.
  void new_top_document(std::uint64_t view);
  // Document `token` of `view` was shown again (from the back/forward cache): it belongs to the
  // current top-level document from now on.
  void document_shown(std::uint64_t view, std::string_view token);

  // Resources alive in this process, in every table (for tests).
  static std::size_t live_total();

  // "resource <rid> not found"
  static std::string not_found(std::uint64_t rid);

 private:
  struct Document {
    std::map<std::uint64_t, std::unique_ptr<Resource>> resources;
    std::uint64_t top_document = 0;  // the view's top-level document it was last seen in
    bool released = false;
  };
  struct Page {
    std::string top_token;           // the top-level document's token, once a call named it
    std::uint64_t top_document = 0;  // counts the view's top-level documents
    std::size_t pixel_bytes = 0;
    std::size_t menu_bytes = 0;
    std::size_t count = 0;
  };

  Resource* find_any(const Owner& owner, std::uint64_t rid) const;
  void forget(std::uint64_t view, Document& document);
  // Releases the documents of `view` seen last in top-level documents up to `top_document`.
  void release_older(std::uint64_t view, std::uint64_t top_document);
  Result<void> fits(const Page* page, std::size_t pixel_bytes, std::size_t menu_bytes) const;

  std::map<std::pair<std::uint64_t, std::string>, std::shared_ptr<Document>> documents_;
  std::map<std::uint64_t, Page> pages_;
  std::uint64_t next_id_ = 1;
};

// The call's `rid`: a resource id (a positive integer).
Result<std::uint64_t> required_rid(const Invocation& call);

}  // namespace shell::detail
