// Our side of the URL benchmark, driven by compare.mjs. It loads each corpus (a JSON array of
// input strings, see corpus.mjs), warms up on it, prints "ready", and then answers one line per
// command read from stdin:
//   "<name>"        runs one batch of <passes> passes over the corpus; prints the ns per URL
//   "check <name>"  prints a digest of the results, which must equal the baseline's
//
// A URL that parses is also serialized (its href), as a URL object's href is read; one that
// fails costs only the parse.
//
// usage: bench_url <name> <corpus.json> <passes> [<name> <corpus.json> <passes>]...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/url.hpp"

namespace {

// Every input in its own exactly sized buffer, as text from outside would arrive.
struct Input {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::string_view text() const { return {bytes.get(), size}; }
};

struct Corpus {
  std::vector<Input> inputs;
  int passes = 1;
};

std::size_t sink = 0;

// One batch: the corpus parsed `passes` times over; the time per URL in nanoseconds.
double batch(const Corpus& corpus) {
  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < corpus.passes; ++p) {
    for (const Input& input : corpus.inputs) {
      const auto result = shell::url::parse(input.text());
      sink += result ? result->href().size() : result.error().reason.size();
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (static_cast<double>(corpus.passes) * corpus.inputs.size());
}

// FNV-1a over the hrefs, each followed by "\n"; a failure counts as the single line "!".
// baseline.mjs computes the same over Node's results.
std::uint32_t digest(const Corpus& corpus) {
  std::uint32_t h = 0x811c9dc5;
  const auto add = [&](unsigned char byte) {
    h ^= byte;
    h *= 0x01000193;
  };
  for (const Input& input : corpus.inputs) {
    const auto result = shell::url::parse(input.text());
    const std::string text = result ? result->href() : "!";
    for (char ch : text) add(static_cast<unsigned char>(ch));
    add('\n');
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: bench_url <name> <corpus.json> <passes> [...]\n");
    return 2;
  }
  std::map<std::string, Corpus, std::less<>> corpora;
  for (int k = 1; k < argc; k += 3) {
    std::ifstream in(argv[k + 1]);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[k + 1]);
      return 2;
    }
    Corpus corpus;
    corpus.passes = std::atoi(argv[k + 2]);
    for (const auto& item : nlohmann::json::parse(in)) {
      const std::string text = item.get<std::string>();
      Input input{std::make_unique<char[]>(text.size()), text.size()};
      std::copy(text.begin(), text.end(), input.bytes.get());
      corpus.inputs.push_back(std::move(input));
    }
    if (corpus.inputs.empty() || corpus.passes < 1) {
      std::fprintf(stderr, "nothing to measure in %s\n", argv[k + 1]);
      return 2;
    }
    for (int w = 0; w < 3; ++w) batch(corpus);  // warm-up
    corpora[argv[k]] = std::move(corpus);
  }
  std::printf("ready\n");
  std::fflush(stdout);

  for (std::string line; std::getline(std::cin, line);) {
    const bool check = line.rfind("check ", 0) == 0;
    const auto found = corpora.find(check ? std::string_view(line).substr(6) : line);
    if (found == corpora.end()) {
      std::fprintf(stderr, "unknown command: %s\n", line.c_str());
      return 2;
    }
    if (check) {
      std::printf("%08x\n", static_cast<unsigned>(digest(found->second)));
    } else {
      std::printf("%.2f\n", batch(found->second));
    }
    std::fflush(stdout);
  }
  std::fprintf(stderr, "ours checksum %zu\n", sink);
  return 0;
}
