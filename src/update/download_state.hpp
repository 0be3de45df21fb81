// The one record of an installer being received, shared by the update commands as managed state.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/base64.hpp"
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
  // The decoded piece, its storage kept from piece to piece (see DownloadLock::piece_buffer).
  shell::ByteBuffer piece_;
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
  // Where a piece is decoded: the same storage for every piece of a stream, so that a stream
  // touches no fresh memory for its decoded pieces (release_large_piece_buffer bounds what it
  // keeps).
  shell::ByteBuffer& piece_buffer() { return state_.piece_; }
  // Gives the piece buffer's storage back when it is larger than ordinary pieces need.
  void release_large_piece_buffer() {
    if (state_.piece_.capacity() > kKeptPieceBuffer) state_.piece_ = shell::ByteBuffer();
  }
  // The largest piece buffer kept between pieces: 8 MiB, twice the largest pieces a panel
  // sends.
  static constexpr std::size_t kKeptPieceBuffer = std::size_t{8} << 20;

 private:
  DownloadState& state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

inline DownloadLock DownloadState::lock() { return DownloadLock(*this); }

}  // namespace vimel
