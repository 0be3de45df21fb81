/*
 * Tracks which document owns each resource and what each view's resources add up to. owner() turns
 * a caller into a key, claim() finds or makes the document under that key, and add() makes room,
 * raises the view's tallies and stores the resource. close() and forget() lower the tallies by
 * what a resource reports at that moment, so a reported size must not drift from the counted one.
 * Claims hold documents weakly, which lets work that finishes late learn that its document was
 * released.
 */
#include "calls/resource_table.hpp"

#include <atomic>

#include "calls/caller.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {

namespace {
// Relaxed ordering is enough, since this is a bare count that publishes no other data.
std::atomic<std::size_t> live_resources{0};
}

Resource::Resource() { live_resources.fetch_add(1, std::memory_order_relaxed); }
Resource::~Resource() { live_resources.fetch_sub(1, std::memory_order_relaxed); }

std::size_t ResourceTable::live_total() { return live_resources.load(std::memory_order_relaxed); }

Result<std::uint64_t> required_rid(const Invocation& call) {
  auto present = args::optional_json(call, "rid");
  if (!present) return fail(std::move(present).error());
  if (!present->has_value())
    return fail(args::invalid_args(call.command, "rid", "missing required key `rid`"));
  return args::optional_u64(call, "rid", 0);
}

std::string ResourceTable::not_found(std::uint64_t rid) {
  return "resource " + std::to_string(rid) + " not found";
}

ResourceTable::Owner ResourceTable::owner(const Caller& caller) {
  std::uint64_t view = caller.webview.id();
  Page& page = pages_[view];
  // top_token is empty until a call names the document, so a call without a token lands under the
  // key {view, ""} until then.
  if (caller.frame_token.empty()) return {view, page.top_token};
  std::string token(caller.frame_token);
  if (caller.top_frame && page.top_token != token) {
    page.top_token = token;
    // What the call scheme made for this document before its token was known becomes its own.
    auto unnamed = documents_.find({view, std::string()});
    if (unnamed != documents_.end()) {
      auto& named = documents_[{view, token}];
      if (!named) {
        // The Document object itself moves to the new key, so claims already made on it still lock
        // and their creations land under the token.
        named = std::move(unnamed->second);
      } else {
        // Ids come from one counter for the whole table, so no insert meets a duplicate; the
        // view's tallies stay as they are because both documents count toward the same page.
        for (auto& entry : unnamed->second->resources) named->resources.insert(std::move(entry));
      }
      documents_.erase(unnamed);
    }
  }
  // A document that calls is one of the current top-level document's.
  auto known = documents_.find({view, token});
  if (known != documents_.end()) known->second->top_document = page.top_document;
  return {view, std::move(token)};
}

ResourceTable::Claim ResourceTable::claim(const Owner& owner) {
  auto& document = documents_[{owner.view, owner.document}];
  if (!document) {
    document = std::make_shared<Document>();
    document->top_document = pages_[owner.view].top_document;
  }
  Claim claim;
  claim.view_ = owner.view;
  claim.document_ = document;
  return claim;
}

namespace {

std::string menus_full() {
  return "menu memory limit reached: a page's menus hold at most " +
         std::to_string(kMaxPageMenuBytes >> 20) + " MiB";
}

}  // namespace

Result<void> ResourceTable::room(const Owner& owner, std::size_t pixel_bytes,
                                 std::size_t menu_bytes) {
  // Each turn gives up one generation, oldest first, and asks again. With the current count at 5
  // and documents from 3 and 4, the 3s go first, then the 4s if still needed, and the 5s never.
  // Each release removes at least one document, so the loop ends.
  while (true) {
    auto it = pages_.find(owner.view);
    const Page* page = it == pages_.end() ? nullptr : &it->second;
    auto fit = fits(page, pixel_bytes, menu_bytes);
    if (fit || page == nullptr) return fit;
    // What the oldest kept top-level document's documents hold makes room, if anything does.
    std::uint64_t oldest = page->top_document;
    for (const auto& [key, document] : documents_) {
      if (key.first == owner.view && document->top_document < oldest)
        oldest = document->top_document;
    }
    if (oldest == page->top_document) return fit;
    release_older(owner.view, oldest);
  }
}

Result<void> ResourceTable::fits(const Page* page, std::size_t pixel_bytes,
                                 std::size_t menu_bytes) const {
  std::size_t held = page == nullptr ? 0 : page->pixel_bytes;
  std::size_t menus = page == nullptr ? 0 : page->menu_bytes;
  std::size_t count = page == nullptr ? 0 : page->count;
  if (count >= kMaxPageResources) {
    return fail("too many resources: a page holds at most " + std::to_string(kMaxPageResources) +
                " at once");
  }
  // Comparing against the remainder cannot wrap as a sum could, given that held stays within the
  // bound. With 500 MiB held, 12 MiB more fits and one byte beyond that does not.
  if (pixel_bytes > kMaxPagePixelBytes - held) {
    return fail("image memory limit reached: a page holds at most 512 MiB of decoded pixels");
  }
  if (menu_bytes > kMaxPageMenuBytes - menus) return fail(menus_full());
  return {};
}

Result<void> ResourceTable::resize_menu(const Owner& owner, std::size_t old_bytes,
                                        std::size_t new_bytes) {
  Page& page = pages_[owner.view];
  // Only growth is checked, so shrinking always succeeds, and the first test keeps the subtraction
  // from wrapping. With 15 MiB counted, going from 2 to 3 MiB fits exactly, while 2 to 4 is
  // refused. Unlike room(), this releases nothing older.
  if (new_bytes > old_bytes && new_bytes - old_bytes > kMaxPageMenuBytes - page.menu_bytes)
    return fail(menus_full());
  page.menu_bytes = page.menu_bytes - old_bytes + new_bytes;
  return {};
}

Result<std::uint64_t> ResourceTable::add(const Claim& claim, std::unique_ptr<Resource> resource) {
  // The shared pointer keeps the Document alive through room(), which may drop it from the table;
  // its released flag can then still be read below.
  std::shared_ptr<Document> document = claim.document_.lock();
  if (!document) return fail("the calling document has gone");
  Owner owner{claim.view_, {}};
  std::size_t bytes = resource->pixel_bytes();
  std::size_t menu_bytes = resource->menu_bytes();
  if (auto fits = room(owner, bytes, menu_bytes); !fits) return fail(std::move(fits).error());
  // Making room may have released the claim's own document (one of an earlier page).
  if (document->released) return fail("the calling document has gone");
  Page& page = pages_[claim.view_];
  page.pixel_bytes += bytes;
  page.menu_bytes += menu_bytes;
  ++page.count;
  std::uint64_t rid = next_id_++;
  document->resources.emplace(rid, std::move(resource));
  return rid;
}

Resource* ResourceTable::find_any(const Owner& owner, std::uint64_t rid) const {
  auto document = documents_.find({owner.view, owner.document});
  if (document == documents_.end()) return nullptr;
  auto it = document->second->resources.find(rid);
  return it == document->second->resources.end() ? nullptr : it->second.get();
}

bool ResourceTable::close(const Owner& owner, std::uint64_t rid) {
  auto document = documents_.find({owner.view, owner.document});
  if (document == documents_.end()) return false;
  auto& resources = document->second->resources;
  auto it = resources.find(rid);
  if (it == resources.end()) return false;
  Page& page = pages_[owner.view];
  page.pixel_bytes -= it->second->pixel_bytes();
  page.menu_bytes -= it->second->menu_bytes();
  --page.count;
  resources.erase(it);
  return true;
}

void ResourceTable::forget(std::uint64_t view, Document& document) {
  auto page = pages_.find(view);
  if (page != pages_.end()) {
    for (const auto& [rid, resource] : document.resources) {
      page->second.pixel_bytes -= resource->pixel_bytes();
      page->second.menu_bytes -= resource->menu_bytes();
      --page->second.count;
    }
  }
  document.resources.clear();
  document.released = true;
}

void ResourceTable::release_document(std::uint64_t view, std::string_view token) {
  auto it = documents_.find({view, std::string(token)});
  if (it == documents_.end()) return;
  // A creation still under way for this document finds it gone (its claim is weak).
  std::shared_ptr<Document> document = std::move(it->second);
  documents_.erase(it);
  forget(view, *document);
  auto page = pages_.find(view);
  // With the token cleared, calls that carry none go back to the unnamed place until a top-level
  // call names a document again.
  if (page != pages_.end() && page->second.top_token == token) page->second.top_token.clear();
}

void ResourceTable::release_view(std::uint64_t view) {
  // The empty string sorts before every token, so this is the view's first document, the unnamed
  // one included.
  auto begin = documents_.lower_bound({view, std::string()});
  auto end = begin;
  while (end != documents_.end() && end->first.first == view) ++end;
  std::vector<std::shared_ptr<Document>> gone;
  for (auto it = begin; it != end; ++it) gone.push_back(std::move(it->second));
  documents_.erase(begin, end);
  for (auto& document : gone) {
    // No subtraction per resource is needed, since the whole page record goes below.
    document->resources.clear();
    document->released = true;
  }
  pages_.erase(view);
}

void ResourceTable::release_older(std::uint64_t view, std::uint64_t top_document) {
  std::vector<std::shared_ptr<Document>> gone;
  for (auto it = documents_.lower_bound({view, std::string()});
       it != documents_.end() && it->first.first == view;) {
    if (it->second->top_document <= top_document) {
      gone.push_back(std::move(it->second));
      it = documents_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& document : gone) forget(view, *document);
}

void ResourceTable::new_top_document(std::uint64_t view) {
  Page& page = pages_[view];
  ++page.top_document;
  // The test keeps the unsigned subtraction from wrapping. At count 4 the cutoff is 0, which
  // leaves 1 to 4; at 5 it is 1.
  if (page.top_document >= kKeptTopDocuments)
    release_older(view, page.top_document - kKeptTopDocuments);
}

void ResourceTable::document_shown(std::uint64_t view, std::string_view token) {
  auto it = documents_.find({view, std::string(token)});
  if (it != documents_.end()) it->second->top_document = pages_[view].top_document;
}

}  // namespace shell::detail
