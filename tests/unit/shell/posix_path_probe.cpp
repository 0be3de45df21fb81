// Answers path string operations read from standard input, one JSON array a line:
//   ["join", ["a", "b"]]   ["resolve", ["a", "/b"]]   ["basename", "p", "ext" or null]
//   ["normalize" | "dirname" | "extname" | "is_absolute", "p"]
// and writes each answer as one JSON value a line, for the differential test against the page
// tooling's own path functions (posix_path_node_test.py). resolve() starts from this process's
// current directory.
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/posix_path.hpp"

namespace posix_path = shell::posix_path;

int main() {
  const std::string cwd = std::filesystem::current_path().string();
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json call = nlohmann::json::parse(line);
    const std::string op = call.at(0).get<std::string>();
    nlohmann::json answer;
    if (op == "join" || op == "resolve") {
      const auto parts = call.at(1).get<std::vector<std::string>>();
      answer = op == "join" ? posix_path::join(parts) : posix_path::resolve(parts, cwd);
    } else {
      const std::string path = call.at(1).get<std::string>();
      if (op == "basename") {
        std::optional<std::string> ext;
        if (call.size() > 2 && !call.at(2).is_null()) ext = call.at(2).get<std::string>();
        answer = ext ? posix_path::basename(path, *ext) : posix_path::basename(path);
      } else if (op == "normalize") {
        answer = posix_path::normalize(path);
      } else if (op == "dirname") {
        answer = posix_path::dirname(path);
      } else if (op == "extname") {
        answer = posix_path::extname(path);
      } else if (op == "is_absolute") {
        answer = posix_path::is_absolute(path);
      } else {
        std::cerr << "unknown operation " << op << "\n";
        return 2;
      }
    }
    std::cout << answer.dump() << "\n";
  }
  return 0;
}
