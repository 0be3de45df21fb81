#include "json_reader.hpp"
#include "shell/invoke.hpp"

namespace shell {

namespace {

// The JSON text of {<key>: <value>} as the relay's JSON.stringify writes it: quotes, backslashes
// and control characters escaped (the short forms where there is one), every other byte as it
// is, so that a value that is not UTF-8 gives a text that is not either, and the JSON reader
// refuses it as it would have refused such a body.
std::string keyed_json(std::string_view key, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(key.size() + value.size() + 8);
  auto append = [&out](std::string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out.append(text.data() + run, i - run);
      static constexpr char kShort[] = "btnvfr";  // \b \t \n (no \v in JSON) \f \r
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c >= 8 && c <= 13 && c != 11) {
        out.push_back('\\');
        out.push_back(kShort[c - 8]);
      } else {
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
      }
      run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
  };
  out.append("{\"");
  append(key);
  out.append("\":\"");
  append(value);
  out.append("\"}");
  return out;
}

}  // namespace

std::string_view Payload::data() const {
  if (kind_ == Kind::kKeyed) {
    if (!keyed_json_)
      keyed_json_ = std::make_shared<const std::string>(keyed_json(key_, block_->view()));
    return *keyed_json_;
  }
  return block_ ? block_->view() : std::string_view(data_);
}

const detail::ParsedPayload& Payload::parsed() const {
  if (!parsed_) {
    if (kind_ == Kind::kBytes) {
      auto none = std::make_shared<detail::ParsedPayload>();
      none->error = "the payload is raw bytes";
      parsed_ = std::move(none);
    } else {
      parsed_ = std::make_shared<const detail::ParsedPayload>(detail::read_json(data()));
    }
  }
  return *parsed_;
}

void Reply::drop() {
  if (auto channel = std::move(channel_)) channel->reject(messages::not_answered(command_));
}

namespace messages {
std::string command_not_found(std::string_view command) {
  std::string text = "command ";
  text.append(command);
  text.append(" not found");
  return text;
}
std::string not_answered(std::string_view command) {
  std::string text = "command ";
  text.append(command);
  text.append(" was not answered");
  return text;
}
}  // namespace messages

}  // namespace shell
