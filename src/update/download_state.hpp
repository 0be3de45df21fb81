// The one record of an installer being received, shared by the update commands as managed state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "update/update_directory.hpp"

namespace vimel {

struct DownloadRecord {
  std::filesystem::path path;  // full path of the file that receives the installer
  std::uint64_t total = 0;     // size announced by the page; 0 when none was announced
  std::uint64_t received = 0;  // decoded bytes appended since the download began
  // The checked update directory, held open: the file (the last part of `path`) is opened
  // relative to it, never through the folders of `path` again.
  std::shared_ptr<const UpdateDirectory> directory;
};

class DownloadLock;

// A lock-guarded optional download record. The lock is poisoned when a failure escapes while it
// is held; later update commands then answer "state poisoned".
class DownloadState {
 public:
  DownloadState() = default;
  DownloadState(const DownloadState&) = delete;
  DownloadState& operator=(const DownloadState&) = delete;

  // Takes the lock; it is released when the returned guard goes out of scope.
  DownloadLock lock();

 private:
  friend class DownloadLock;
  std::mutex mutex_;
  bool poisoned_ = false;
  // An install is verifying the record's file (off the UI thread): until it is done, nothing
  // may begin another download or append to this one.
  bool verifying_ = false;
  std::optional<DownloadRecord> download_;
  // Where pieces are decoded on their way to the file (see DownloadLock::append_block).
  std::unique_ptr<unsigned char[]> append_block_;
};

// The answer to a begin, chunk or install while an install verifies the file.
inline constexpr const char* kBeingVerified = "an installer is being verified";

// Holds the download state's lock. If the guard is destroyed while an exception that was thrown
// after it was taken is unwinding the stack, the record may be half-updated: the state is then
// marked poisoned for good.
class DownloadLock {
 public:
  explicit DownloadLock(DownloadState& state)
      : state_(state), lock_(state.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
  ~DownloadLock() {
    if (std::uncaught_exceptions() > exceptions_at_entry_) state_.poisoned_ = true;
  }
  DownloadLock(const DownloadLock&) = delete;
  DownloadLock& operator=(const DownloadLock&) = delete;

  bool poisoned() const { return state_.poisoned_; }
  bool verifying() const { return state_.verifying_; }
  void set_verifying(bool verifying) { state_.verifying_ = verifying; }
  std::optional<DownloadRecord>& download() { return state_.download_; }
  // kAppendBlock bytes where a piece is decoded a block at a time, each block written to the
  // file before the next is decoded. The same storage serves every piece, whatever its size:
  // a stream of pieces touches no fresh memory for their decoded bytes, and no piece is held
  // whole. Made on the first piece and kept as long as the state.
  unsigned char* append_block() {
    if (!state_.append_block_) state_.append_block_.reset(new unsigned char[kAppendBlock]);
    return state_.append_block_.get();
  }
  // Small enough to stay in the processor's cache between the decoder and the write, large
  // enough that a piece of megabytes costs a handful of writes.
  static constexpr std::size_t kAppendBlock = std::size_t{256} << 10;

 private:
  DownloadState& state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

inline DownloadLock DownloadState::lock() { return DownloadLock(*this); }

}  // namespace vimel
