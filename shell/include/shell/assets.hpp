// Embedded local assets: a table from path to brotli-compressed bytes, compiled into the program
// and served through the shell's local scheme. Nothing outside the table is ever served.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// One embedded file. The bytes live in the program image; the table only points at them.
struct Asset {
  std::string_view path;        // absolute path inside the local scheme, e.g. "/index.html"
  std::string_view mime_type;   // e.g. "text/html"
  std::string_view compressed;  // brotli stream (RFC 7932)
  std::size_t size = 0;         // length of the decompressed bytes
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::vector<Asset> assets) : assets_(std::move(assets)) {}

  // The asset stored under exactly `path` (byte for byte, no normalisation), or null.
  const Asset* find(std::string_view path) const;

  const std::vector<Asset>& assets() const { return assets_; }

 private:
  std::vector<Asset> assets_;
};

// The decompressed bytes of `asset`. Fails when the stream is corrupt or its length differs
// from the recorded size (a build that went wrong, never a page's doing).
Result<std::string> decompress(const Asset& asset);

}  // namespace shell
