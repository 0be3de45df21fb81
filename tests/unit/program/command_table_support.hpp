// Recording stand-ins for the command table's tests and fuzz target: bodies that write down what
// they were called with, a responder that keeps every answer, and an application backend with its
// own managed state.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"
#include "shell/state.hpp"

namespace vimel::testing {

// Adds the surrounding quotes and escapes nothing, so the text a"b is recorded as "a"b" and an
// expected call text has to be written the same way.
inline std::string quoted_arg(const std::string& text) { return "\"" + text + "\""; }

inline std::string float_arg(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  return buffer;
}

class FakeBackend : public shell::AppHandle::Backend {
 public:
  bool emit(std::string_view event, std::string_view json_payload) override {
    emitted.push_back(std::string(event) + " " + std::string(json_payload));
    return true;
  }
  bool request_exit(int code) override {
    exit_codes.push_back(code);
    return true;
  }
  void cleanup_before_exit() override {}
  // Returns the registry itself, not a copy, so a value managed there before a call can be found
  // during it.
  shell::StateRegistry& state() override { return registry; }

  shell::StateRegistry registry;
  std::vector<std::string> emitted;
  std::vector<int> exit_codes;
};

// Every body records its call as text ("tts_speak(text=\"hi\", lang=none, rate=1)") and answers
// with the outcome set beforehand.
class RecordingBodies : public CommandBodies {
 public:
  bool tts_available() override {
    calls.push_back("tts_available()");
    return available;
  }
  shell::Result<std::monostate> tts_speak(const std::string& text,
                                          const std::optional<std::string>& lang,
                                          float rate) override {
    // The call is recorded before the error is looked at, here and in the update bodies, so a body
    // that fails still counts as having run.
    calls.push_back("tts_speak(text=" + quoted_arg(text) +
                    ", lang=" + (lang ? quoted_arg(*lang) : std::string("none")) +
                    ", rate=" + float_arg(rate) + ")");
    last_text = text;
    if (error) return shell::fail(*error);
    return std::monostate{};
  }
  void tts_stop() override { calls.push_back("tts_stop()"); }
  shell::Result<std::string> vimel_update_begin(DownloadState& slot, const std::string& filename,
                                                std::uint64_t total) override {
    calls.push_back("vimel_update_begin(slot, filename=" + quoted_arg(filename) +
                    ", total=" + std::to_string(total) + ")");
    last_slot = &slot;
    // A set throw_message goes before error and leaves by exception, after the call is recorded.
    // No other body consults it.
    if (throw_message) throw std::runtime_error(*throw_message);
    if (error) return shell::fail(*error);
    return path;
  }
  shell::Result<std::uint64_t> vimel_update_chunk(const shell::AppHandle& app, DownloadState& slot,
                                                  std::string_view data) override {
    calls.push_back("vimel_update_chunk(app, slot, data=" + quoted_arg(std::string(data)) + ")");
    last_slot = &slot;
    last_text = data;
    // Goes through the handle that was passed in, so the event lands in the emitted list of the
    // backend behind that handle.
    app.emit("chunk-seen", "{}");
    if (error) return shell::fail(*error);
    return received;
  }
  void vimel_update_install(const shell::AppHandle& app, DownloadState& slot,
                            InstallDone done) override {
    calls.push_back("vimel_update_install(app, slot)");
    last_slot = &slot;
    app.emit("install-seen", "{}");
    // On both paths done runs once, before this body returns, so a test needs no waiting.
    if (error) return done(shell::fail(*error));
    done(path);
  }

  // Outcomes.
  bool available = true;
  // Stays set until a test changes it. It applies to the four bodies that produce a Result;
  // tts_available and tts_stop ignore it.
  std::optional<std::string> error;
  std::optional<std::string> throw_message;
  std::string path = "/tmp/vimel-update/setup.deb";
  std::uint64_t received = 42;

  // What was seen.
  std::vector<std::string> calls;
  std::string last_text;
  DownloadState* last_slot = nullptr;
};

// Keeps every answer of the replies it hands out; it must outlive them.
class RecordingResponder {
 public:
  std::vector<std::string> resolved;
  std::vector<std::string> rejected;
  int deliveries() const { return static_cast<int>(resolved.size() + rejected.size()); }

  // Each reply gets a channel of its own, yet all of them write to this one responder, so its
  // lists gather the answers in the order they arrive.
  shell::Reply reply(std::string command = "") {
    return shell::Reply(std::make_unique<Channel>(*this), std::move(command));
  }

 private:
  class Channel final : public shell::Reply::Channel {
   public:
    explicit Channel(RecordingResponder& owner) : owner_(owner) {}
    void resolve(std::string json_text) override {
      owner_.resolved.push_back(std::move(json_text));
    }
    void reject(std::string error_text) override {
      owner_.rejected.push_back(std::move(error_text));
    }

   private:
    RecordingResponder& owner_;
  };
};

}  // namespace vimel::testing
