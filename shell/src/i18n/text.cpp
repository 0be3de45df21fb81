#include "text.hpp"

#include <libintl.h>

#include "shell/texts.hpp"

namespace shell::i18n {
namespace {

std::string& domain() {
  static std::string value;
  return value;
}

}  // namespace

const char* text_domain() { return domain().empty() ? nullptr : domain().c_str(); }

void set_text_domain(std::string value) { domain() = std::move(value); }

std::string fill(std::string_view text, std::initializer_list<Value> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('{', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const Value* found = nullptr;
    for (const Value& value : values)
      if (value.name == name) found = &value;
    if (found != nullptr) {
      out.append(found->text);
      i = close + 1;
    } else {
      out.push_back('{');
      i = open + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::string isolated(std::string_view text) {
  std::string out = "\u2068";
  out += text;
  out += "\u2069";
  return out;
}

}  // namespace shell::i18n

namespace shell {

void use_text_domain(std::string domain, const std::string& catalogue_folder) {
  bindtextdomain(domain.c_str(), catalogue_folder.c_str());
  // The catalogues are UTF-8 and so is every text the toolkit takes, whatever the locale's own
  // character set.
  bind_textdomain_codeset(domain.c_str(), "UTF-8");
  i18n::set_text_domain(std::move(domain));
}

}  // namespace shell
