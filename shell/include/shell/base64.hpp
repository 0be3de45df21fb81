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
#include <cstdint>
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

// Lenient decoding (as decode_base64) a block of output at a time, for a caller that hands each
// block on before it asks for the next (an installer piece written to its file as it is
// decoded): the text's bytes come out in order into room the caller reuses, so that a long
// text needs no buffer of its whole decoded size.
class Base64Blocks {
 public:
  explicit Base64Blocks(std::string_view text) : text_(text) {}

  enum class Step {
    kFull,  // the room is full; the text may go on
    kEnd,   // the text ended ("=" or its last character); this block is the last
    kBad,   // a character outside the alphabet and white space came before the first "="
  };
  // Decodes into `out` (`room` bytes, at least one) until the room is full or the text ends;
  // `written` is what this call put there (with kBad, bytes decoded before the bad character).
  Step next(unsigned char* out, std::size_t room, std::size_t& written);
  // Whether the text from where decoding stands holds no bad character before its first "=":
  // false after kBad.
  bool rest_is_valid() const;

 private:
  std::string_view text_;
  std::size_t at_ = 0;  // the next character to read
  // The bit accumulator, as in decode_base64_into: `pending_` bits wait in `bits_`.
  std::uint32_t bits_ = 0;
  unsigned pending_ = 0;
  bool bad_ = false;
};

// Whether decode_base64 would decode `text` (see above), without decoding it.
bool is_lenient_base64(std::string_view text);

// Decodes canonical padded `text` (see above); nothing when it is not exactly that. The empty
// text decodes to no bytes; callers that expect a fixed size compare it.
std::optional<ByteBuffer> decode_base64_strict(std::string_view text);

}  // namespace shell
