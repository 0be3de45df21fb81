/*
 * Splits the address of a POST page call into command, body kind and stated length, and takes the
 * caller's origin from its header. parse_bulk_target reads the query before the command and looks
 * for delimiters in the encoded text, so percent_decode runs last on each piece. No state is kept
 * between calls.
 */
#include "calls/bulk_request.hpp"

#include <algorithm>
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
    // Two characters must remain after the "%": a final "%4" is copied as written, while "%41"
    // becomes "A" (4 * 16 + 1 = 65).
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

}  // namespace

Result<BulkTarget> parse_bulk_target(std::string_view uri, std::string_view scheme) {
  std::string prefix = std::string(scheme) + "://localhost/";
  if (uri.substr(0, prefix.size()) != prefix) return fail("malformed page call address");
  std::string_view rest = uri.substr(prefix.size());
  BulkTarget target;
  std::size_t query = rest.find('?');
  if (query != std::string_view::npos) {
    std::string_view text = rest.substr(query + 1);
    bool kind_follows = true;
    if (text.substr(0, 4) == "len=") {
      // For "len=12&bytes", end is 6, digits is "12" and text becomes "bytes". For "len=12", end
      // is text.size() and no kind follows. "len=12&" promises a kind, so the empty rest is
      // refused below.
      const std::size_t end = std::min(text.find('&'), text.size());
      const std::string_view digits = text.substr(4, end - 4);
      // 15 digits are far beyond any call's size, and cannot overflow.
      if (digits.empty() || digits.size() > 15) return fail("malformed page call address");
      std::uint64_t length = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return fail("malformed page call address");
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
      }
      target.length = length;
      kind_follows = end < text.size();
      text = kind_follows ? text.substr(end + 1) : std::string_view();
    }
    if (!kind_follows) {
      // The length alone: a JSON body.
    } else if (text == "bytes") {
      target.bytes = true;
    } else if (text == "raw") {
      target.raw = true;
    } else if (text.substr(0, 4) == "key=" && text.find_first_of("&#") == std::string_view::npos) {
      target.key = percent_decode(text.substr(4));
    } else {
      return fail("malformed page call address");
    }
    rest = rest.substr(0, query);
  }
  // Tested before decoding, so a literal "#" is refused but an escaped "%23" can be part of the
  // command.
  if (rest.find('#') != std::string_view::npos) return fail("malformed page call address");
  target.command = percent_decode(rest);
  return target;
}

// The result views the caller's header text, which must outlive it.
Result<std::string_view> bulk_origin(std::string_view method,
                                     std::optional<std::string_view> origin_header) {
  if (method != "POST") return fail("page calls are POST requests");
  if (!origin_header) return fail("page call without an origin");
  return *origin_header;
}

}  // namespace shell::detail
