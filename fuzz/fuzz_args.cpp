// Payload bytes into the command table's argument decoding, with recording bodies.
//
// Input: one selector byte, then the payload. Selector bits 0-2 pick the command (6 and 7 are
// names outside the table), bit 3 sends the payload as raw bytes instead of JSON text, bit 4
// leaves the download state unregistered.
// Checks: nothing crashes; a table command is handled and answered exactly once, any other name
// is not handled and not answered; a resolved answer is JSON; and the reader accepts exactly the
// texts a strict JSON parser accepts (apart from escaped lone surrogates, which it takes on
// purpose, nesting beyond its depth limit, and text after a NUL byte, where that parser stops).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "command_table_support.hpp"
#include "commands/command_table.hpp"
#include "shell/command_args.hpp"

namespace {

using vimel::testing::FakeBackend;
using vimel::testing::RecordingBodies;
using vimel::testing::RecordingResponder;

void check(bool condition) {
  if (!condition) std::abort();
}

bool may_differ_from_strict_parser(const std::string& text) {
  if (text.find("\\u") != std::string::npos) return true;
  if (text.find('\0') != std::string::npos) return true;  // the strict parser stops at a NUL
  std::size_t openers = 0;
  for (char c : text) openers += (c == '[' || c == '{');
  return openers > 500;
}

// Whether the strict parser takes the text; no answer when it stops at a number beyond the range
// of a double, which the reader takes as a number (the decoder that reads it judges the range).
std::optional<bool> strict_parser_accepts(const std::string& text) {
  try {
    (void)nlohmann::json::parse(text);
    return true;
  } catch (const nlohmann::json::out_of_range&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
  const unsigned command_index = selector & 7u;
  const bool bytes_body = (selector & 8u) != 0;
  const bool state_missing = (selector & 16u) != 0;

  static const char* const kOtherNames[] = {"tts_speak ", "TTS_STOP"};
  std::string command = command_index < vimel::kCommandNames.size()
                            ? std::string(vimel::kCommandNames[command_index])
                            : kOtherNames[command_index - vimel::kCommandNames.size()];

  auto backend = std::make_shared<FakeBackend>();
  if (!state_missing) backend->registry.manage(std::make_shared<vimel::DownloadState>());
  RecordingBodies bodies;
  RecordingResponder responder;
  shell::Invocation call{
      command,
      bytes_body ? shell::Payload::bytes(payload) : shell::Payload::json(payload),
      shell::AppHandle(backend),
      shell::Window("main"),
      shell::WebView("main"),
      responder.reply()};
  const bool handled = vimel::dispatch(bodies, call);
  const bool ours = command_index < vimel::kCommandNames.size();
  check(handled == ours);
  check(responder.deliveries() == (ours ? 1 : 0));
  check(bodies.calls.size() <= 1);
  for (const std::string& answer : responder.resolved) check(nlohmann::json::accept(answer));

  if (!bytes_body) {
    RecordingResponder unused;
    shell::Invocation probe{"probe",
                            shell::Payload::json(payload),
                            shell::AppHandle(backend),
                            shell::Window("main"),
                            shell::WebView("main"),
                            unused.reply()};
    const bool accepted = shell::args::optional_json(probe, "k").ok();
    if (!may_differ_from_strict_parser(payload)) {
      std::optional<bool> strict = strict_parser_accepts(payload);
      if (strict) check(accepted == *strict);
    }
  }
  return 0;
}
