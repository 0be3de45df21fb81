// The shell's base64 decoders: the lenient reading of installer pieces and the strict reading of
// keys and signatures. The strict one replaced libsodium's decoding in the signature check, so it
// is held to libsodium's answers on ASCII text here (and in fuzz/fuzz_base64.cpp); beyond ASCII
// it refuses what libsodium mistakenly accepts.
#include "shell/base64.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using shell::ByteBuffer;
using shell::decode_base64;
using shell::decode_base64_into;
using shell::decode_base64_strict;

// Standard padded base64 of `bytes`, by libsodium.
std::string encode(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// libsodium's strict reading, as the signature check made it: standard alphabet, padding
// required, nothing ignored, the whole text consumed.
std::optional<std::string> sodium_strict(std::string_view text) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out.data()), written);
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// An exactly sized copy, so the address sanitizer sees any read past the end.
template <class Decode>
auto decode_exact_copy(const std::string& text, Decode decode) {
  std::vector<char> exact(text.begin(), text.end());
  return decode(std::string_view(exact.data(), exact.size()));
}

struct Base64Case {
  const char* label;
  std::string text;
  std::optional<std::string> bytes;  // nothing: refused
};

// ---- Lenient: installer pieces -----------------------------------------------------------------

std::vector<Base64Case> lenient_cases() {
  return {
      {"plain group", "QUJD", "ABC"},
      {"space inside", "QU JD", "ABC"},
      {"line feed after", "QUJD\n", "ABC"},
      {"all four white-space characters", "\tQ\rU\nJ D ", "ABC"},
      {"one pad", "QUI=", "AB"},
      {"pad then junk", "QUI=$$not base64 at all", "AB"},
      {"many pads", "QQ====", "A"},
      {"two symbols", "QU", "A"},
      {"one symbol", "Q", ""},
      {"empty", "", ""},
      {"first equals ends", "=QUJD", ""},
      {"hyphen after group", "QUJD-", std::nullopt},
      {"url-safe underscore", "QU_D", std::nullopt},
      {"bad before equals", "Q!==", std::nullopt},
      {"vertical tab is not white space", "QUJD\v", std::nullopt},
      {"non-ASCII byte", "QUJD\xC3\xA9", std::nullopt},
      {"NUL byte", std::string("QU\0JD", 5), std::nullopt},
      {"all byte values", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v",
       std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                   "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
                   " !\"#$%&'()*+,-./",
                   48)},
      {"plus and slash", "+/+/", "\xfb\xff\xbf"},
      {"long clean run then tail", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"white space every 5th in a long run", "QUJDR EVGR0 hJSkt MTU5P UFFSU 1RVVl dY",
       "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"left-over bits dropped", "QUJDRA", "ABCD"},
  };
}

TEST(Base64, DecodesAsSpecified) {
  for (const Base64Case& c : lenient_cases()) {
    SCOPED_TRACE(c.label);
    auto decoded = decode_exact_copy(c.text, decode_base64);
    if (c.bytes) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->view(), *c.bytes);
      EXPECT_EQ(decoded->capacity(), c.text.size() / 4 * 3 + 3);
    } else {
      EXPECT_FALSE(decoded.has_value());
    }
  }
}

TEST(Base64, LongTextMatchesGroupByGroupDecoding) {
  // Long enough for every fast path, with white space and a final partial group.
  std::string text;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    text += "QUJD";
    expected += "ABC";
    if (i % 19 == 0) text += "\r\n";
    if (i % 7 == 0) text += ' ';
  }
  text += "QUI";
  expected += "AB";
  auto decoded = decode_base64(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->view(), expected);
}

std::string random_bytes(std::size_t size) {
  std::string bytes;
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(seed >> 16));
  }
  return bytes;
}

TEST(Base64, RandomBytesRoundTripAndAnyBadCharacterFails) {
  // Every symbol value, across the wide block boundaries, with the white space and the bad
  // characters placed at every offset within a block.
  const std::string bytes = random_bytes(4099);
  const std::string text = encode(bytes);
  auto decoded = decode_base64(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->view(), bytes);
  for (std::size_t at = 0; at < 160; ++at) {
    for (char bad : {'-', '_', '\x80', '\0', '.'}) {
      std::string spoiled = text;
      spoiled[at] = bad;
      EXPECT_FALSE(decode_base64(spoiled).has_value()) << "bad byte at " << at;
    }
    std::string spaced = text;
    spaced.insert(at, " ");
    auto with_space = decode_base64(spaced);
    ASSERT_TRUE(with_space.has_value());
    EXPECT_EQ(with_space->view(), bytes) << "space at " << at;
    std::string ended = text;
    ended[at] = '=';
    auto cut = decode_base64(ended);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->view(), bytes.substr(0, at / 4 * 3 + (at % 4 == 0 ? 0 : at % 4 - 1)))
        << "equals at " << at;
  }
}

TEST(Base64, DecodingIntoOneBufferKeepsItsStorage) {
  // A stream of pieces decoded into one buffer: each comes out as decode_base64 gives it, in the
  // storage of the first (largest) one; a bad piece fails without giving the storage up.
  const std::string first = random_bytes(3000);
  ByteBuffer buffer;
  ASSERT_TRUE(decode_base64_into(encode(first), buffer));
  EXPECT_EQ(buffer.view(), first);
  const unsigned char* storage = buffer.data();
  for (std::size_t size : {2999u, 1u, 0u, 1500u, 3000u}) {
    const std::string piece = random_bytes(size);
    ASSERT_TRUE(decode_base64_into(encode(piece), buffer)) << size;
    EXPECT_EQ(buffer.view(), piece) << size;
    EXPECT_EQ(buffer.data(), storage) << size;
  }
  EXPECT_FALSE(decode_base64_into("QUJD-", buffer));
  EXPECT_EQ(buffer.data(), storage);
  // A larger piece gets room of its own.
  const std::string larger = random_bytes(9000);
  ASSERT_TRUE(decode_base64_into(encode(larger), buffer));
  EXPECT_EQ(buffer.view(), larger);
}

// The text decoded by Base64Blocks into a block of exactly `room` bytes (so the address
// sanitizer sees a write past it), each block taken before the next is asked for, as the
// installer's file takes them; nothing when the decoder says the text is bad. Every block but the
// last is full.
std::optional<std::string> decode_in_blocks(std::string_view text, std::size_t room) {
  shell::Base64Blocks blocks(text);
  std::vector<unsigned char> block(room);
  std::string out;
  for (;;) {
    std::size_t written = room + 1;
    const auto step = blocks.next(block.data(), room, written);
    EXPECT_LE(written, room);
    if (step == shell::Base64Blocks::Step::kBad) {
      EXPECT_FALSE(blocks.rest_is_valid());
      return std::nullopt;
    }
    out.append(reinterpret_cast<const char*>(block.data()), written);
    if (step == shell::Base64Blocks::Step::kEnd) return out;
    EXPECT_EQ(written, room) << "a block that is not the last is full";
  }
}

// Block sizes around the decoder's group of 3 bytes and its wide steps of 24 (stored as 32) and
// 96 (four of those, the last stored as 32).
constexpr std::size_t kRooms[] = {1,  2,  3,  4,  5,  23, 24,  25,  31,  32,   33,
                                  47, 48, 64, 95, 96, 97, 103, 104, 105, 1000, 100000};

TEST(Base64Blocks, DecodeAsTheWholeTextDecodes) {
  // The lenient cases, a long text, and spoiled copies of it (a bad character, a space, an "=" at
  // many places, late ones included, so that some blocks come out before the decoder meets
  // them): in blocks of any size the same bytes as decode_base64, or the same refusal, and
  // is_lenient_base64 says which it is without decoding.
  std::vector<Base64Case> cases = lenient_cases();
  const std::string bytes = random_bytes(4099);
  const std::string text = encode(bytes);
  cases.push_back({"random bytes", text, bytes});
  for (std::size_t at : {0u, 1u, 2u, 3u, 30u, 31u, 32u, 33u, 95u, 96u, 100u, 127u, 128u, 129u,
                         2999u, 5000u, 5465u}) {
    std::string spoiled = text, spaced = text, ended = text;
    spoiled[at] = '-';
    spaced.insert(at, "\r\n ");
    ended[at] = '=';
    cases.push_back({"bad character", spoiled, std::nullopt});
    cases.push_back({"white space", spaced, bytes});
    auto cut = decode_base64(ended);
    cases.push_back({"equals", ended, std::string(cut->view())});
  }
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(shell::is_lenient_base64(c.text), c.bytes.has_value());
    const std::vector<char> exact(c.text.begin(), c.text.end());
    const std::string_view view(exact.data(), exact.size());
    for (std::size_t room : kRooms) {
      EXPECT_EQ(decode_in_blocks(view, room), c.bytes) << "in blocks of " << room;
    }
  }
}

TEST(Base64Blocks, TellWhetherTheRestIsValidAtAnyBlock) {
  // Between blocks the decoder can say whether the text left holds a bad character (what a
  // writer that failed midway asks, to answer a bad text first).
  const std::string text = encode(random_bytes(3000));
  std::string spoiled = text;
  spoiled[3500] = '!';
  for (const auto& [label, input, bad_at] : {std::tuple{"clean", text, std::string::npos},
                                             std::tuple{"spoiled late", spoiled, 3500ul}}) {
    SCOPED_TRACE(label);
    shell::Base64Blocks blocks(input);
    std::vector<unsigned char> block(300);
    std::size_t decoded = 0;
    for (;;) {
      std::size_t written = 0;
      const auto step = blocks.next(block.data(), block.size(), written);
      decoded += written;
      if (step != shell::Base64Blocks::Step::kFull) {
        EXPECT_EQ(step, bad_at == std::string::npos ? shell::Base64Blocks::Step::kEnd
                                                    : shell::Base64Blocks::Step::kBad);
        break;
      }
      // The bad character lies ahead of every full block.
      EXPECT_EQ(blocks.rest_is_valid(), bad_at == std::string::npos) << "after " << decoded;
    }
  }
}

// ---- Strict: keys and signatures ---------------------------------------------------------------

TEST(Base64Strict, AcceptsCanonicalTextOnly) {
  const std::vector<Base64Case> cases = {
      {"empty", "", ""},
      {"one group", "QUJD", "ABC"},
      {"one pad", "QUI=", "AB"},
      {"two pads", "QQ==", "A"},
      {"plus and slash", "+/+/", "\xfb\xff\xbf"},
      {"long clean run", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv"},
      {"padding missing", "QUI", std::nullopt},
      {"one pad too few", "QQ=", std::nullopt},
      {"pad too many", "QUJD====", std::nullopt},
      {"three pads", "Q===", std::nullopt},
      {"only pads", "====", std::nullopt},
      {"pad inside", "QU=DQUJD", std::nullopt},
      {"pad then more", "QQ==QUJD", std::nullopt},
      {"left-over bits set, one pad", "QUJ=", std::nullopt},
      {"left-over bits set, two pads", "QR==", std::nullopt},
      {"space inside", "QU JD", std::nullopt},
      {"line feed after", "QUJD\n", std::nullopt},
      {"space before", " QUJD", std::nullopt},
      {"url-safe alphabet", "QU_D", std::nullopt},
      {"NUL byte", std::string("QU\0D", 4), std::nullopt},
      {"non-ASCII byte", "QUJ\xC3", std::nullopt},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoded = decode_exact_copy(c.text, decode_base64_strict);
    if (c.bytes) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->view(), *c.bytes);
    } else {
      EXPECT_FALSE(decoded.has_value());
    }
    if (is_ascii(c.text)) {
      EXPECT_EQ(decoded ? std::optional<std::string>(std::string(decoded->view())) : std::nullopt,
                sodium_strict(c.text))
          << "differs from libsodium";
    }
  }
}

TEST(Base64Strict, RefusesBytesOutsideAscii) {
  // Debian 12's libsodium (1.0.18) reads every byte from 0x80 up as "/", so the signature check
  // used to take such lines as the text with "/" in their place. The alphabet has no such bytes.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string text = std::string("QUJ") + static_cast<char>(byte);
    EXPECT_FALSE(decode_base64_strict(text).has_value()) << "byte " << byte;
    EXPECT_FALSE(decode_base64(text).has_value()) << "byte " << byte;
  }
  ASSERT_TRUE(decode_base64_strict("QUJ/").has_value());
}

TEST(Base64Strict, AgreesWithLibsodiumOnEverySpoiledPosition) {
  // Key and signature sizes (42 and 74 bytes) and the final partial groups, each text spoiled at
  // every position with each character that some reading treats specially.
  for (std::size_t size : {1, 2, 3, 42, 64, 74, 100}) {
    const std::string bytes = random_bytes(size);
    const std::string text = encode(bytes);
    auto decoded = decode_base64_strict(text);
    ASSERT_TRUE(decoded.has_value()) << size;
    EXPECT_EQ(decoded->view(), bytes);
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (char c : {'=', ' ', '\n', '-', '_', '\0', 'A', '/'}) {
        std::string spoiled = text;
        spoiled[at] = c;
        auto ours = decode_base64_strict(spoiled);
        const auto theirs = sodium_strict(spoiled);
        ASSERT_EQ(ours.has_value(), theirs.has_value())
            << "size " << size << ", '" << c << "' at " << at << ": " << spoiled;
        if (ours) {
          EXPECT_EQ(ours->view(), *theirs);
        }
      }
      const std::string cut = text.substr(0, at);
      EXPECT_EQ(decode_base64_strict(cut).has_value(), sodium_strict(cut).has_value())
          << "size " << size << ", cut at " << at;
    }
  }
}

}  // namespace
