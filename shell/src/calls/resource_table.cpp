#include "calls/resource_table.hpp"

#include <atomic>

#include "calls/caller.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {

namespace {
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
  if (caller.frame_token.empty()) return {view, page.top_token};
  std::string token(caller.frame_token);
  if (caller.top_frame && page.top_token != token) {
    page.top_token = token;
    // What the call scheme made for this document before its token was known becomes its own.
    auto unnamed = documents_.find({view, std::string()});
    if (unnamed != documents_.end()) {
      auto& named = documents_[{view, token}];
      if (!named) {
        named = std::move(unnamed->second);
      } else {
        for (auto& entry : unnamed->second->resources) named->resources.insert(std::move(entry));
      }
      documents_.erase(unnamed);
    }
  }
  return {view, std::move(token)};
}

ResourceTable::Claim ResourceTable::claim(const Owner& owner) {
  auto& document = documents_[{owner.view, owner.document}];
  if (!document) document = std::make_shared<Document>();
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
                                 std::size_t menu_bytes) const {
  auto it = pages_.find(owner.view);
  std::size_t held = it == pages_.end() ? 0 : it->second.pixel_bytes;
  std::size_t menus = it == pages_.end() ? 0 : it->second.menu_bytes;
  std::size_t count = it == pages_.end() ? 0 : it->second.count;
  if (count >= kMaxPageResources) {
    return fail("too many resources: a page holds at most " + std::to_string(kMaxPageResources) +
                " at once");
  }
  if (pixel_bytes > kMaxPagePixelBytes - held) {
    return fail("image memory limit reached: a page holds at most 512 MiB of decoded pixels");
  }
  if (menu_bytes > kMaxPageMenuBytes - menus) return fail(menus_full());
  return {};
}

Result<void> ResourceTable::resize_menu(const Owner& owner, std::size_t old_bytes,
                                        std::size_t new_bytes) {
  Page& page = pages_[owner.view];
  if (new_bytes > old_bytes && new_bytes - old_bytes > kMaxPageMenuBytes - page.menu_bytes)
    return fail(menus_full());
  page.menu_bytes = page.menu_bytes - old_bytes + new_bytes;
  return {};
}

Result<std::uint64_t> ResourceTable::add(const Claim& claim, std::unique_ptr<Resource> resource) {
  std::shared_ptr<Document> document = claim.document_.lock();
  if (!document) return fail("the calling document has gone");
  Owner owner{claim.view_, {}};
  std::size_t bytes = resource->pixel_bytes();
  std::size_t menu_bytes = resource->menu_bytes();
  if (auto fits = room(owner, bytes, menu_bytes); !fits) return fail(std::move(fits).error());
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
}

void ResourceTable::release_document(std::uint64_t view, std::string_view token) {
  auto it = documents_.find({view, std::string(token)});
  if (it == documents_.end()) return;
  // A creation still under way for this document finds it gone (its claim is weak).
  std::shared_ptr<Document> document = std::move(it->second);
  documents_.erase(it);
  forget(view, *document);
  auto page = pages_.find(view);
  if (page != pages_.end() && page->second.top_token == token) page->second.top_token.clear();
}

void ResourceTable::release_view(std::uint64_t view) {
  auto begin = documents_.lower_bound({view, std::string()});
  auto end = begin;
  while (end != documents_.end() && end->first.first == view) ++end;
  std::vector<std::shared_ptr<Document>> gone;
  for (auto it = begin; it != end; ++it) gone.push_back(std::move(it->second));
  documents_.erase(begin, end);
  for (auto& document : gone) document->resources.clear();
  pages_.erase(view);
}

}  // namespace shell::detail
