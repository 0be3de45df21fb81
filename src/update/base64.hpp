// The base64 decoder for installer pieces: the standard alphabet, white space skipped anywhere,
// the first "=" ends the text, left-over bits of a final partial group dropped.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace vimel {

// An owned byte buffer that is not zero-filled before it is written.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t capacity)
      : bytes_(capacity ? new unsigned char[capacity] : nullptr), capacity_(capacity) {}

  const unsigned char* data() const { return bytes_.get(); }
  unsigned char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  void set_size(std::size_t size) { size_ = size; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Decodes `text`; nothing when a character outside the alphabet and white space comes before
// the first "=". The buffer's capacity is (length / 4) * 3 + 3 bytes.
std::optional<ByteBuffer> decode_base64(std::string_view text);

}  // namespace vimel
