// Parses the urltestdata.json inputs that have no base, many times over, and prints the median
// time per URL over the timed rounds: "ours <ns>". A URL that parses is also serialized (its
// href), as a URL object's href is read; one that fails costs only the parse.
//
// usage: bench_url <urltestdata.json> [rounds passes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/url.hpp"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: bench_url <urltestdata.json> [rounds passes]\n");
    return 2;
  }
  const int rounds = argc == 4 ? std::atoi(argv[2]) : 15;
  const int passes = argc == 4 ? std::atoi(argv[3]) : 200;
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const nlohmann::json data = nlohmann::json::parse(in);
  // Every input in its own exactly sized buffer, as text from outside would arrive.
  std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> inputs;
  for (const auto& c : data) {
    if (!c.is_object() || !c.contains("base") || !c.at("base").is_null()) continue;
    const std::string text = c.at("input").get<std::string>();
    std::unique_ptr<char[]> bytes(new char[text.size()]);
    std::copy(text.begin(), text.end(), bytes.get());
    inputs.emplace_back(std::move(bytes), text.size());
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs without base in %s\n", argv[1]);
    return 2;
  }

  std::size_t sink = 0;
  const auto pass = [&] {
    for (const auto& [bytes, size] : inputs) {
      const auto result = shell::url::parse(std::string_view(bytes.get(), size));
      sink += result ? result->href().size() : result.error().reason.size();
    }
  };
  for (int i = 0; i < 20; ++i) pass();  // warm-up

  std::vector<double> ns_per_url;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < passes; ++p) pass();
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    ns_per_url.push_back(elapsed.count() / (static_cast<double>(passes) * inputs.size()));
  }
  std::sort(ns_per_url.begin(), ns_per_url.end());
  std::fprintf(stderr, "%zu inputs, %d rounds of %d passes (checksum %zu)\n", inputs.size(), rounds,
               passes, sink);
  std::printf("ours %.1f\n", ns_per_url[ns_per_url.size() / 2]);
  return 0;
}
