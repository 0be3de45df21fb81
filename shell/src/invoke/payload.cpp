#include "json_reader.hpp"
#include "shell/invoke.hpp"

namespace shell {

const detail::ParsedPayload& Payload::parsed() const {
  if (!parsed_) {
    if (kind_ == Kind::kBytes) {
      auto none = std::make_shared<detail::ParsedPayload>();
      none->error = "the payload is raw bytes";
      parsed_ = std::move(none);
    } else {
      parsed_ = std::make_shared<const detail::ParsedPayload>(detail::read_json(data_));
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
