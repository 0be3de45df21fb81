// Base64 decoding (the standard alphabet of RFC 4648, section 4), table-driven with a wide path
// for long clean runs. Two readings of the text:
//  - decode_base64: lenient, for large pieces sent by page script: white space (tab, line feed,
//    carriage return, space) skipped anywhere, the first "=" ends the text, left-over bits of a
//    final partial group dropped; any other character outside the alphabet fails.
//  - decode_base64_strict: canonical text only, for keys and signatures: groups of four symbols,
//    "=" padding exactly where a final partial group needs it and nowhere else, left-over bits
//    zero, no white space.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace shell {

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
  // At least `capacity` bytes of room, keeping the storage when it has that much already (what
  // it held is then kept too; new storage starts empty).
  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    bytes_.reset(new unsigned char[capacity]);
    capacity_ = capacity;
    size_ = 0;
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Decodes `text` leniently (see above); nothing when a character outside the alphabet and white
// space comes before the first "=". The buffer's capacity is (length / 4) * 3 + 3 bytes.
std::optional<ByteBuffer> decode_base64(std::string_view text);

// The same into `buffer`, whose storage is kept when it has room enough (so that a stream of
// pieces decoded into one buffer touches no fresh memory); false, with the buffer's size
// unspecified, where decode_base64 gives nothing.
bool decode_base64_into(std::string_view text, ByteBuffer& buffer);

// Decodes canonical padded `text` (see above); nothing when it is not exactly that. The empty
// text decodes to no bytes; callers that expect a fixed size compare it.
std::optional<ByteBuffer> decode_base64_strict(std::string_view text);

}  // namespace shell
