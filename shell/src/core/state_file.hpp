// Internal: a small value the application keeps between runs (the zoom level, say), in a file of
// its own in the application's data folder.
//
// Display-free (plain POSIX), so it is tested without a display.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::detail {

class StateFile {
 public:
  // What one value may be: a few numbers or words, never a document. A larger file is not read.
  static constexpr std::size_t kMaxBytes = 4096;

  // The file `name` (one path component) in `folder`.
  StateFile(std::string folder, std::string_view name);

  const std::string& path() const { return path_; }

  // The file's contents; nothing when it is missing, is not a regular file, cannot be read or
  // holds more than kMaxBytes.
  std::optional<std::string> read() const;

  // Replaces the file's contents with `value` in one step: written to a new file beside it
  // (mode 0600), flushed to the disk and renamed over the old one, so that a reader finds the old
  // value or the new one, never a part. Makes the folder (mode 0700, with its parents) when it is
  // missing. Fails with the system's reason, leaving the old value as it was; a value over
  // kMaxBytes is refused.
  Result<void> write(std::string_view value) const;

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace shell::detail
