#include "calls/bulk_request.hpp"

#include <cstdint>
#include <cstring>

namespace shell::detail {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_digit(text[i + 1]);
      int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Whether any of the 8 bytes of `word` is below 0x20, a quote or a backslash (exact as a whole:
// the borrow of a byte that matches may flag its neighbour too, but only when one matched).
bool word_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::uint64_t quote = word ^ (kOnes * '"');
  std::uint64_t backslash = word ^ (kOnes * '\\');
  std::uint64_t below = (word - kOnes * 0x20) & ~word;
  std::uint64_t is_quote = (quote - kOnes) & ~quote;
  std::uint64_t is_backslash = (backslash - kOnes) & ~backslash;
  return ((below | is_quote | is_backslash) & kHigh) != 0;
}

bool byte_needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Where the first byte that JSON must escape sits in `text` (its size when there is none).
std::size_t first_to_escape(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::size_t i = 0;
  // 64 bytes a step, tested together: a hit is rare and then found byte by byte.
  for (; i + 64 <= n; i += 64) {
    std::uint64_t words[8];
    std::memcpy(words, p + i, sizeof words);
    bool hit = false;
    for (std::uint64_t word : words) hit |= word_needs_escape(word);
    if (hit) break;
  }
  for (; i < n; ++i) {
    if (byte_needs_escape(static_cast<unsigned char>(p[i]))) return i;
  }
  return n;
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i + first_to_escape(text.substr(i));
    out.append(text.data() + i, next - i);
    if (next == text.size()) break;
    auto c = static_cast<unsigned char>(text[next]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    }
    i = next + 1;
  }
}

}  // namespace

std::string keyed_json_head(std::string_view key) {
  std::string head = "{\"";
  append_escaped(head, key);
  head.append("\":\"");
  return head;
}

void close_keyed_json(std::string& text, std::size_t value_begin) {
  std::size_t first = value_begin + first_to_escape(std::string_view(text).substr(value_begin));
  if (first != text.size()) {
    std::string tail = text.substr(first);
    text.resize(first);
    append_escaped(text, tail);
  }
  text.append("\"}");
}

Result<BulkTarget> parse_bulk_target(std::string_view uri, std::string_view scheme) {
  std::string prefix = std::string(scheme) + "://localhost/";
  if (uri.substr(0, prefix.size()) != prefix) return fail("malformed page call address");
  std::string_view rest = uri.substr(prefix.size());
  BulkTarget target;
  std::size_t query = rest.find('?');
  if (query != std::string_view::npos) {
    std::string_view text = rest.substr(query + 1);
    if (text == "bytes") {
      target.bytes = true;
    } else if (text.substr(0, 4) == "key=" && text.find_first_of("&#") == std::string_view::npos) {
      target.key = percent_decode(text.substr(4));
    } else {
      return fail("malformed page call address");
    }
    rest = rest.substr(0, query);
  }
  if (rest.find('#') != std::string_view::npos) return fail("malformed page call address");
  target.command = percent_decode(rest);
  return target;
}

Result<std::string_view> bulk_origin(std::string_view method,
                                     std::optional<std::string_view> origin_header) {
  if (method != "POST") return fail("page calls are POST requests");
  if (!origin_header) return fail("page call without an origin");
  return *origin_header;
}

}  // namespace shell::detail
