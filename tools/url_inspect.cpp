// url-inspect: shows how the URL parser reads URLs, for people debugging panel URLs.
//
//   url-inspect            each line of standard input is one URL, parsed without a base
//   url-inspect --json     each line is a JSON array ["input"] or ["input", "base"], so that
//                          inputs can hold tabs and line breaks
//
// Invalid UTF-8 is replaced by U+FFFD before parsing, as a browser does when it turns bytes into
// a string. Every line gets one compact JSON object on one line: "input", "base" (null without
// one), then the URL API's fields "href", "origin", "protocol", "username", "password", "host",
// "hostname", "port", "pathname", "search", "hash", or "failure" with the parser's reason.
// The exit status is 0 once every line was answered, 2 for a usage error.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/url.hpp"

namespace {

namespace url = shell::url;
using Json = nlohmann::ordered_json;

enum class LineFormat { Plain, JsonArray };

struct Options {
  LineFormat format = LineFormat::Plain;
  // The --pattern P mode (matching each input against a URL pattern) is added here.
};

// One line of input: the URL text and the base text, if any; nullopt for a line that is not in
// the expected format.
struct Request {
  std::string input;
  std::optional<std::string> base;
};

std::optional<Request> read_json_line(const std::string& line) {
  Json array;
  try {
    array = Json::parse(line);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (!array.is_array() || array.empty() || array.size() > 2) return std::nullopt;
  for (const Json& item : array) {
    if (!item.is_string()) return std::nullopt;
  }
  Request request;
  // Strings from JSON are already UTF-8; escapes such as "\ud800" do not parse at all.
  request.input = array[0].get<std::string>();
  if (array.size() == 2) request.base = array[1].get<std::string>();
  return request;
}

Json url_fields(const Request& request) {
  Json answer;
  answer["input"] = request.input;
  answer["base"] = request.base ? Json(*request.base) : Json(nullptr);

  std::optional<url::Url> base;
  if (request.base) {
    auto parsed_base = url::parse(*request.base);
    if (!parsed_base) {
      answer["failure"] = "invalid base: " + parsed_base.error().reason;
      return answer;
    }
    base = std::move(parsed_base).value();
  }
  const auto parsed = url::parse(request.input, base ? &*base : nullptr);
  if (!parsed) {
    answer["failure"] = parsed.error().reason;
    return answer;
  }
  const url::Url& u = *parsed;
  answer["href"] = u.href();
  answer["origin"] = u.origin();
  answer["protocol"] = u.protocol();
  answer["username"] = u.username_api();
  answer["password"] = u.password_api();
  answer["host"] = u.host_api();
  answer["hostname"] = u.hostname();
  answer["port"] = u.port_api();
  answer["pathname"] = u.pathname();
  answer["search"] = u.search();
  answer["hash"] = u.hash();
  return answer;
}

Json answer_line(const Options& options, const std::string& raw_line) {
  const std::string line = url::replace_invalid_utf8(raw_line);
  if (options.format == LineFormat::Plain) return url_fields(Request{line, std::nullopt});
  const std::optional<Request> request = read_json_line(line);
  if (!request) {
    Json answer;
    answer["input"] = line;
    answer["base"] = nullptr;
    answer["failure"] = "line is not a JSON array of one or two strings";
    return answer;
  }
  return url_fields(*request);
}

int usage(std::string_view problem) {
  std::cerr << "url-inspect: " << problem << "\n"
            << "usage: url-inspect [--json] < lines\n"
            << "  each line is a URL (or with --json a JSON array [\"input\"] or "
               "[\"input\", \"base\"]);\n"
            << "  each answer is one JSON object per line\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // (The --pattern P option is parsed here, next to --json.)
    if (arg == "--json") {
      options.format = LineFormat::JsonArray;
    } else if (arg == "--help" || arg == "-h") {
      usage("shows how URLs parse");
      return 0;
    } else {
      return usage("unknown argument: " + std::string(arg));
    }
  }

  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << answer_line(options, line).dump(-1, ' ', false, Json::error_handler_t::replace)
              << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
