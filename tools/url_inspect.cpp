// url-inspect: shows how the URL parser reads URLs, for people debugging panel URLs.
//
//   url-inspect            each line of standard input is one URL, parsed without a base
//   url-inspect --json     each line is a JSON array ["input"] or ["input", "base"], so that
//                          inputs can hold tabs and line breaks
//   url-inspect --pattern P [--policy] [--json]
//                          matches each input against the URL pattern P instead
//
// Invalid UTF-8 is replaced by U+FFFD before parsing, as a browser does when it turns bytes into
// a string. Every line gets one compact JSON object on one line: "input", "base" (null without
// one), then the URL API's fields "href", "origin", "protocol", "username", "password", "host",
// "hostname", "port", "pathname", "search", "hash", or "failure" with the parser's reason.
// With --pattern P each line is answered by {"input": ..., "match": true|false, "groups": {...}}
// instead, where "groups" holds, per component that has groups ("hostname", "pathname", ...), an
// object of group name to matched text (null for a group that did not take part), e.g.
// {"pathname": {"id": "42"}}; an input that is no URL does not match. --policy compiles P as the
// access policy does (a host "*" stands for whole labels; an empty or "/" path and an empty query
// or fragment match everything). A pattern that does not compile is reported on standard error
// with exit status 2.
// The exit status is 0 once every line was answered, 2 for a usage error.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/url.hpp"
#include "shell/url_pattern.hpp"
#include "shell/utf8.hpp"

namespace {

namespace url = shell::url;
using Json = nlohmann::ordered_json;

enum class LineFormat { kPlain, kJsonArray };

struct Options {
  LineFormat format = LineFormat::kPlain;
  // The --pattern P mode: each input is matched against this pattern.
  std::optional<shell::urlpattern::UrlPattern> pattern;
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

// The --pattern answer: whether the input matches, and the groups of every component that has
// any, in the pattern's order.
Json pattern_fields(const shell::urlpattern::UrlPattern& pattern, const Request& request) {
  Json answer;
  answer["input"] = request.input;
  const auto result = request.base ? pattern.exec(request.input, std::string_view(*request.base))
                                   : pattern.exec(request.input);
  answer["match"] = result.has_value();
  Json groups = Json::object();
  if (result) {
    for (shell::urlpattern::Component c : shell::urlpattern::kComponents) {
      const auto& component = (*result)[c];
      if (component.groups.empty()) continue;
      Json named = Json::object();
      for (const auto& group : component.groups) {
        named[group.name] = group.value ? Json(*group.value) : Json(nullptr);
      }
      groups[std::string(shell::urlpattern::component_name(c))] = std::move(named);
    }
  }
  answer["groups"] = std::move(groups);
  return answer;
}

Json answer_line(const Options& options, const std::string& raw_line) {
  const std::string line = shell::utf8::replace_invalid(raw_line);
  if (options.pattern) {
    if (options.format == LineFormat::kPlain) {
      return pattern_fields(*options.pattern, Request{line, std::nullopt});
    }
    const std::optional<Request> request = read_json_line(line);
    if (!request) {
      Json answer;
      answer["input"] = line;
      answer["match"] = false;
      answer["groups"] = Json::object();
      answer["failure"] = "line is not a JSON array of one or two strings";
      return answer;
    }
    return pattern_fields(*options.pattern, *request);
  }
  if (options.format == LineFormat::kPlain) return url_fields(Request{line, std::nullopt});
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
            << "       url-inspect --pattern P [--policy] [--json] < lines\n"
            << "  each line is a URL (or with --json a JSON array [\"input\"] or "
               "[\"input\", \"base\"]);\n"
            << "  each answer is one JSON object per line\n"
            << "  --pattern P: answers {\"input\", \"match\": true|false, \"groups\"} with\n"
            << "    groups per component, e.g. {\"pathname\": {\"id\": \"42\"}} (null: a\n"
            << "    group that did not take part)\n"
            << "  --policy: compile P as the access policy does (a host \"*\" is whole labels;\n"
            << "    an empty or \"/\" path and an empty query or fragment match everything)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::optional<std::string> pattern_text;
  shell::urlpattern::CompileOptions pattern_options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--pattern") {
      if (i + 1 >= argc) return usage("--pattern needs a pattern");
      pattern_text = shell::utf8::replace_invalid(argv[++i]);
    } else if (arg == "--policy") {
      pattern_options.hostname_wildcard_is_labels = true;
      pattern_options.open_unspecified_components = true;
    } else if (arg == "--json") {
      options.format = LineFormat::kJsonArray;
    } else if (arg == "--help" || arg == "-h") {
      usage("shows how URLs parse");
      return 0;
    } else {
      return usage("unknown argument: " + std::string(arg));
    }
  }
  if (pattern_text) {
    auto compiled =
        shell::urlpattern::UrlPattern::from_string(*pattern_text, std::nullopt, pattern_options);
    if (!compiled) {
      std::cerr << "url-inspect: " << compiled.error() << "\n";
      return 2;
    }
    options.pattern = std::move(*compiled);
  } else if (pattern_options.hostname_wildcard_is_labels) {
    return usage("--policy needs --pattern");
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
