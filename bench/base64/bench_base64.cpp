// Our base64 decoder (the lenient one that installer pieces go through) against GLib's
// g_base64_decode on the same texts: 1 MiB pieces (as the panel sends them, 1,398,104 characters
// each) of random bytes, decoded many times over. Prints the best of several rounds for each, in
// GB/s of base64 text.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shell/base64.hpp"

namespace {

constexpr std::size_t kPieceBytes = 1 << 20;
constexpr int kPieces = 8;
constexpr int kRounds = 7;
constexpr int kPassesPerRound = 8;

template <class Decode>
double best_gigabytes_per_second(const std::vector<std::string>& texts, Decode decode) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPassesPerRound; ++pass) {
      for (const std::string& text : texts) {
        decode(text);
        bytes += text.size();
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(bytes) / took.count() / 1e9);
  }
  return best;
}

}  // namespace

int main() {
  std::mt19937_64 random(1);
  std::vector<std::string> texts;
  std::vector<std::string> originals;
  for (int i = 0; i < kPieces; ++i) {
    std::string bytes(kPieceBytes, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    g_autofree gchar* text =
        g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    texts.emplace_back(text);
    originals.push_back(std::move(bytes));
  }

  // Both must decode to the original bytes before anything is timed.
  for (int i = 0; i < kPieces; ++i) {
    auto ours = shell::decode_base64(texts[i]);
    gsize size = 0;
    g_autofree guchar* theirs = g_base64_decode(texts[i].c_str(), &size);
    const bool same = ours && ours->view() == originals[i] && size == originals[i].size() &&
                      std::memcmp(theirs, originals[i].data(), size) == 0;
    if (!same) {
      std::fprintf(stderr, "base64: decoders disagree on piece %d\n", i);
      return 1;
    }
  }

  std::size_t sink = 0;
  const double ours = best_gigabytes_per_second(texts, [&](const std::string& text) {
    auto bytes = shell::decode_base64(text);
    sink += bytes->data()[bytes->size() / 2];
  });
  const double baseline = best_gigabytes_per_second(texts, [&](const std::string& text) {
    gsize size = 0;
    g_autofree guchar* bytes = g_base64_decode(text.c_str(), &size);
    sink += bytes[size / 2];
  });
  std::printf("(checksum %zu)\n", sink);
  std::printf("base64: ours %.3f GB/s, baseline %.3f GB/s, ratio %.2f\n", ours, baseline,
              ours / baseline);
  return 0;
}
