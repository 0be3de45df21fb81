// The one record of an installer being received, shared by the update commands as managed state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace vimel {

struct DownloadRecord {
  std::filesystem::path path;  // full path of the file that receives the installer
  std::uint64_t total = 0;     // size announced by the page; 0 when none was announced
  std::uint64_t received = 0;  // decoded bytes appended since the download began
};

// A lock-guarded optional download record. The lock is poisoned when a failure escapes while it
// is held; later update commands then answer "state poisoned".
class DownloadState {
 public:
  DownloadState() = default;
  DownloadState(const DownloadState&) = delete;
  DownloadState& operator=(const DownloadState&) = delete;

 private:
  friend class DownloadLock;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<DownloadRecord> download_;
};

}  // namespace vimel
