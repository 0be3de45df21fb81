// The call scheme's body reader: a request body read into storage that is sized once and
// never zero-filled, and kept per web view for the next large call.
//
// The engine's body stream cannot tell its size (the request has no Content-Length) and cannot
// seek, so without a hint the body is read into storage that grows by doubling; the relay
// states the payload's length in the call's address instead (BulkTarget::length), and the
// storage is sized from it once. The hint bounds nothing: the limit is still enforced as the
// body is read, and a body longer than its hint (text is UTF-8 here, so a character of the page
// may take up to three bytes) grows from there. Storage comes from malloc and grows by realloc,
// which for large blocks moves pages instead of copying them, and nothing is zero-filled.
//
// A stream of large calls (installer pieces) would otherwise touch fresh memory with every piece:
// the allocator gives large blocks back to the kernel when they are freed, and fresh pages cost
// a fault each. So the storage of a finished call goes back to its web view's spare, and the
// next call of that view reads into it; spares are given back to the allocator once the view has
// made no large call for a moment (kIdleRelease).
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "shell/invoke.hpp"

namespace shell::detail {

// Storage of malloc, with a size and a capacity; bytes beyond the size are never initialised.
class BodyStorage {
 public:
  BodyStorage() = default;
  explicit BodyStorage(std::size_t capacity);
  BodyStorage(BodyStorage&& other) noexcept;
  BodyStorage& operator=(BodyStorage&& other) noexcept;
  BodyStorage(const BodyStorage&) = delete;
  BodyStorage& operator=(const BodyStorage&) = delete;
  ~BodyStorage();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  void set_size(std::size_t size) { size_ = size; }
  // At least `capacity` bytes, what they hold kept; false when memory ran out.
  bool grow(std::size_t capacity);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The spare storage of each web view, shared by the call scheme and the payloads it made (which
// may end on a worker thread).
class SpareBodies : public std::enable_shared_from_this<SpareBodies> {
 public:
  // How long a view's spare is kept after its last large call.
  static constexpr unsigned kIdleReleaseMs = 2000;

  // Storage for a body of the view `view_id`: its spare (size 0) when it has one.
  BodyStorage take(std::uint64_t view_id);
  // Keeps `storage` as the view's spare, the larger of it and the one the view has.
  void give(std::uint64_t view_id, BodyStorage storage);
  // Gives back every spare of a view that made no large call since the last release.
  void release_idle();
  std::size_t spare_bytes() const;

 private:
  struct Spare {
    BodyStorage storage;
    bool used = false;  // since the last release_idle
  };
  void schedule_release_locked();
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Spare> spares_;
  bool release_scheduled_ = false;
};

// A payload's text or bytes held in body storage, which goes back to its view's spare when the
// payload is done with it.
class BodyBlock : public PayloadBlock {
 public:
  BodyBlock(BodyStorage storage, std::shared_ptr<SpareBodies> spares, std::uint64_t view_id)
      : storage_(std::move(storage)), spares_(std::move(spares)), view_id_(view_id) {}
  ~BodyBlock() override;
  BodyBlock(const BodyBlock&) = delete;
  BodyBlock& operator=(const BodyBlock&) = delete;
  std::string_view view() const override { return {storage_.data(), storage_.size()}; }

 private:
  BodyStorage storage_;
  std::shared_ptr<SpareBodies> spares_;
  std::uint64_t view_id_;
};

// Reads the whole of `stream` into `storage` (empty when the stream is null): room for `hint`
// bytes and one more first (1 MiB without a hint), each read asking for all the room left, the
// storage doubling when the body fills it. False when the body runs past `limit` bytes (reading
// stops there) or memory runs out.
bool read_body(GInputStream* stream, BodyStorage& storage, std::optional<std::uint64_t> hint,
               std::size_t limit);

}  // namespace shell::detail
