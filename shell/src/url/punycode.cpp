// Punycode (RFC 3492). The algorithms of sections 6.2 and 6.3 as written take time quadratic in
// the label's length (the encoder rescans the whole input for every distinct code point, the
// decoder inserts into the middle of its output); hosts come from pages, so both are done here in
// O(n log n) with a Fenwick tree over the positions, producing exactly what the RFC's versions do.
#include "punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace shell::url::detail {
namespace {

// Bootstring parameters for Punycode (RFC 3492 section 5).
constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 0x80;
constexpr char kDelimiter = '-';
// The largest value of the integers (section 6.4): that of a 32-bit signed integer, as common
// implementations use.
constexpr uint64_t kMaxInt = 0x7FFFFFFF;

// Section 6.1.
uint32_t adapt(uint32_t delta, uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

uint32_t threshold(uint32_t k, uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

char encode_digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// The digit value of a character, kBase for one that is no digit (either case is accepted).
uint32_t decode_digit(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0') + 26;
  return kBase;
}

// Counts over positions 0..size-1, each 0 or 1.
class Fenwick {
 public:
  explicit Fenwick(std::size_t size, bool all_set) : tree_(size + 1, 0) {
    if (!all_set) return;
    for (std::size_t i = 1; i <= size; ++i) {
      tree_[i] += 1;
      const std::size_t parent = i + (i & (~i + 1));
      if (parent <= size) tree_[parent] += tree_[i];
    }
  }
  void add(std::size_t position, int delta) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) {
      tree_[i] = static_cast<uint32_t>(static_cast<int64_t>(tree_[i]) + delta);
    }
  }
  // The sum over positions 0..end-1.
  uint32_t prefix(std::size_t end) const {
    uint32_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  // The position of the set entry with k set entries before it (k < the total).
  std::size_t find(uint32_t k) const {
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (position + step < tree_.size() && tree_[position + step] <= k) {
        position += step;
        k -= tree_[position];
      }
    }
    return position;
  }

 private:
  std::vector<uint32_t> tree_;
};

// Appends delta as a generalized variable-length integer (section 6.3, the inner loop).
void append_number(std::string& output, uint32_t delta, uint32_t bias) {
  uint32_t q = delta;
  for (uint32_t k = kBase;; k += kBase) {
    const uint32_t t = threshold(k, bias);
    if (q < t) break;
    output += encode_digit(t + (q - t) % (kBase - t));
    q = (q - t) / (kBase - t);
  }
  output += encode_digit(q);
}

}  // namespace

// Section 6.3. The encoder's pass for the code point n counts, before each occurrence of n, the
// positions holding smaller code points since the previous occurrence; the tree holds those
// positions, and the occurrences are visited in the order (code point, position).
bool punycode_encode(std::u32string_view input, std::string& output) {
  const std::size_t mark = output.size();
  const std::size_t length = input.size();
  std::vector<std::pair<char32_t, uint32_t>> occurrences;
  Fenwick smaller(length, false);
  for (std::size_t i = 0; i < length; ++i) {
    if (input[i] < kInitialN) {
      output += static_cast<char>(input[i]);
      smaller.add(i, 1);
    } else {
      occurrences.emplace_back(input[i], static_cast<uint32_t>(i));
    }
  }
  const uint64_t basic_count = length - occurrences.size();
  if (basic_count > 0) output += kDelimiter;
  std::sort(occurrences.begin(), occurrences.end());

  uint64_t n = kInitialN, delta = 0, h = basic_count;
  uint32_t bias = kInitialBias;
  const auto overflow = [&] {
    output.resize(mark);
    return false;
  };
  for (std::size_t k = 0; k < occurrences.size();) {
    const char32_t m = occurrences[k].first;
    delta += (m - n) * (h + 1);
    if (delta > kMaxInt) return overflow();
    n = m;
    std::size_t previous_end = 0;
    const std::size_t first = k;
    for (; k < occurrences.size() && occurrences[k].first == m; ++k) {
      const std::size_t position = occurrences[k].second;
      delta += smaller.prefix(position) - smaller.prefix(previous_end);
      if (delta > kMaxInt) return overflow();
      append_number(output, static_cast<uint32_t>(delta), bias);
      bias = adapt(static_cast<uint32_t>(delta), static_cast<uint32_t>(h + 1), h == basic_count);
      delta = 0;
      ++h;
      previous_end = position + 1;
    }
    delta += smaller.prefix(length) - smaller.prefix(previous_end);
    for (std::size_t j = first; j < k; ++j) smaller.add(occurrences[j].second, 1);
    ++delta;
    ++n;
    if (delta > kMaxInt) return overflow();
  }
  return true;
}

// Section 6.2. Each insertion's index counts the places of the output as it is at that moment;
// taken from the last insertion back, an insertion at index i ends up in the (i + 1)-th place not
// taken by a later one, and the basic code points fill the places left, in order.
bool punycode_decode(std::string_view input, std::u32string& output) {
  output.clear();
  const std::size_t delimiter = input.rfind(kDelimiter);
  const std::size_t basic_count = delimiter == std::string_view::npos ? 0 : delimiter;
  for (std::size_t i = 0; i < basic_count; ++i) {
    if (static_cast<unsigned char>(input[i]) >= kInitialN) return false;
  }
  // The delimiter is consumed only when code points came before it.
  std::size_t in = basic_count > 0 ? basic_count + 1 : 0;

  std::vector<std::pair<uint32_t, char32_t>> insertions;  // (index, code point)
  uint64_t n = kInitialN, i = 0;
  uint32_t bias = kInitialBias;
  uint64_t count = basic_count;
  while (in < input.size()) {
    const uint64_t old_i = i;
    uint64_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return false;
      const uint32_t digit = decode_digit(input[in++]);
      if (digit >= kBase) return false;
      if (digit > (kMaxInt - i) / w) return false;
      i += digit * w;
      const uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return false;
      w *= kBase - t;
    }
    bias = adapt(static_cast<uint32_t>(i - old_i), static_cast<uint32_t>(count + 1), old_i == 0);
    if (i / (count + 1) > kMaxInt - n) return false;
    n += i / (count + 1);
    i %= count + 1;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    insertions.emplace_back(static_cast<uint32_t>(i), static_cast<char32_t>(n));
    ++count;
    ++i;
  }

  output.assign(count, U'\0');
  std::vector<bool> taken(count, false);
  Fenwick free(count, true);
  for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
    const std::size_t place = free.find(it->first);
    output[place] = it->second;
    taken[place] = true;
    free.add(place, -1);
  }
  std::size_t next = 0;
  for (std::size_t place = 0; place < count; ++place) {
    if (!taken[place]) output[place] = static_cast<unsigned char>(input[next++]);
  }
  return true;
}

}  // namespace shell::url::detail
