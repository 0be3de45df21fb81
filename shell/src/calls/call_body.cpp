#include "calls/call_body.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace shell::detail {

BodyStorage::BodyStorage(std::size_t capacity) { grow(capacity); }

BodyStorage::BodyStorage(BodyStorage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

BodyStorage& BodyStorage::operator=(BodyStorage&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

BodyStorage::~BodyStorage() { std::free(data_); }

bool BodyStorage::grow(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

BodyStorage SpareBodies::take(std::uint64_t view_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = spares_.find(view_id);
  if (it == spares_.end()) return BodyStorage();
  BodyStorage storage = std::move(it->second.storage);
  spares_.erase(it);
  storage.set_size(0);
  return storage;
}

void SpareBodies::give(std::uint64_t view_id, BodyStorage storage) {
  if (storage.capacity() == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Spare& spare = spares_[view_id];
  if (storage.capacity() > spare.storage.capacity()) spare.storage = std::move(storage);
  spare.used = true;
  schedule_release_locked();
}

void SpareBodies::release_idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = spares_.begin(); it != spares_.end();) {
    if (it->second.used) {
      it->second.used = false;
      ++it;
    } else {
      it = spares_.erase(it);
    }
  }
}

std::size_t SpareBodies::spare_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t bytes = 0;
  for (const auto& [view, spare] : spares_) bytes += spare.storage.capacity();
  return bytes;
}

// One timer on the main loop while there are spares: each tick gives back those of views that
// made no large call since the last, so a spare lives between one and two periods after its
// view's last call. The timer holds the spares weakly: it ends with them.
void SpareBodies::schedule_release_locked() {
  if (release_scheduled_) return;
  release_scheduled_ = true;
  auto* weak = new std::weak_ptr<SpareBodies>(weak_from_this());
  g_timeout_add_full(
      G_PRIORITY_LOW, kIdleReleaseMs,
      [](gpointer data) -> gboolean {
        auto spares = static_cast<std::weak_ptr<SpareBodies>*>(data)->lock();
        if (!spares) return G_SOURCE_REMOVE;
        spares->release_idle();
        std::lock_guard<std::mutex> lock(spares->mutex_);
        if (!spares->spares_.empty()) return G_SOURCE_CONTINUE;
        spares->release_scheduled_ = false;
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<SpareBodies>*>(data); });
}

BodyBlock::~BodyBlock() {
  if (spares_) spares_->give(view_id_, std::move(storage_));
}

bool read_body(GInputStream* stream, BodyStorage& storage, std::optional<std::uint64_t> hint,
               std::size_t limit) {
  storage.set_size(0);
  if (stream == nullptr) return true;
  constexpr std::size_t kWithoutHint = std::size_t{1} << 20;
  // One byte past the limit is room enough to tell that the body is too long; one past the
  // hint, to see the end of a body as long as its hint without growing.
  const std::size_t most = limit + 1;
  const std::size_t first =
      hint ? static_cast<std::size_t>(std::min<std::uint64_t>(*hint, limit)) + 1
           : std::min(kWithoutHint, most);
  if (!storage.grow(first)) return false;
  std::size_t size = 0;
  while (true) {
    if (size == storage.capacity()) {
      if (storage.capacity() >= most) return false;
      if (!storage.grow(std::min(std::max(2 * storage.capacity(), kWithoutHint), most))) {
        return false;
      }
    }
    const gssize got = g_input_stream_read(stream, storage.data() + size, storage.capacity() - size,
                                           nullptr, nullptr);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
    if (size > limit) return false;
  }
  storage.set_size(size);
  return true;
}

}  // namespace shell::detail
