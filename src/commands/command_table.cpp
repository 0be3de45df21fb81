#include "commands/command_table.hpp"

#include <exception>
#include <memory>

#include "shell/command_args.hpp"

namespace vimel {
namespace {

using shell::Invocation;
namespace args = shell::args;
namespace json = shell::json;

// Answers the call with a body's outcome: the success value as JSON, or its error text.
template <class T, class ToJson>
void answer(Invocation& call, shell::Result<T> outcome, ToJson to_json) {
  if (outcome.ok()) {
    call.reply.resolve(to_json(outcome.value()));
  } else {
    call.reply.reject(std::move(outcome).error());
  }
}

// Each handler decodes its arguments in table order; the first failure answers the call and
// the body does not run.

void tts_available(CommandBodies& bodies, Invocation& call) {
  call.reply.resolve(json::boolean(bodies.tts_available()));
}

void tts_speak(CommandBodies& bodies, Invocation& call) {
  auto text = args::required_string(call, "text");
  if (!text) return call.reply.reject(std::move(text).error());
  auto lang = args::optional_string(call, "lang");
  if (!lang) return call.reply.reject(std::move(lang).error());
  auto rate = args::optional_float(call, "rate", 1.0f);
  if (!rate) return call.reply.reject(std::move(rate).error());
  answer(call, bodies.tts_speak(*text, *lang, *rate),
         [](const std::monostate&) { return json::null(); });
}

void tts_stop(CommandBodies& bodies, Invocation& call) {
  bodies.tts_stop();
  call.reply.resolve(json::null());
}

void vimel_update_begin(CommandBodies& bodies, Invocation& call) {
  auto slot = args::managed_state<DownloadState>(call, "slot");
  if (!slot) return call.reply.reject(std::move(slot).error());
  auto filename = args::required_string(call, "filename");
  if (!filename) return call.reply.reject(std::move(filename).error());
  auto total = args::optional_u64(call, "total", 0);
  if (!total) return call.reply.reject(std::move(total).error());
  answer(call, bodies.vimel_update_begin(**slot, *filename, *total),
         [](const std::string& path) { return json::string(path); });
}

void vimel_update_chunk(CommandBodies& bodies, Invocation& call) {
  const shell::AppHandle& app = call.app;
  auto slot = args::managed_state<DownloadState>(call, "slot");
  if (!slot) return call.reply.reject(std::move(slot).error());
  auto data = args::required_string_view(call, "data");
  if (!data) return call.reply.reject(std::move(data).error());
  answer(call, bodies.vimel_update_chunk(app, **slot, data->view()),
         [](std::uint64_t received) { return json::unsigned_integer(received); });
}

void vimel_update_install(CommandBodies& bodies, Invocation& call) {
  const shell::AppHandle& app = call.app;
  auto slot = args::managed_state<DownloadState>(call, "slot");
  if (!slot) return call.reply.reject(std::move(slot).error());
  // The reply goes with the body, which answers once the installer has been verified.
  auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
  bodies.vimel_update_install(app, **slot, [reply](shell::Result<std::string> outcome) {
    if (outcome.ok()) {
      reply->resolve(json::string(outcome.value()));
    } else {
      reply->reject(std::move(outcome).error());
    }
  });
}

using Handler = void (*)(CommandBodies&, Invocation&);

struct Entry {
  std::string_view name;
  Handler handler;
};

constexpr Entry kTable[] = {
    {kCommandNames[0], tts_available},      {kCommandNames[1], tts_speak},
    {kCommandNames[2], tts_stop},           {kCommandNames[3], vimel_update_begin},
    {kCommandNames[4], vimel_update_chunk}, {kCommandNames[5], vimel_update_install},
};

}  // namespace

bool dispatch(CommandBodies& bodies, shell::Invocation& call) {
  for (const Entry& entry : kTable) {
    if (call.command != entry.name) continue;
    try {
      entry.handler(bodies, call);
    } catch (const std::exception& failure) {
      // A failure that escapes a body (memory, a library) still answers the page; it must not
      // unwind into the toolkit's event loop.
      call.reply.reject(failure.what());
    }
    return true;
  }
  return false;
}

shell::CommandHandler command_handler(CommandBodies& bodies) {
  return [&bodies](shell::Invocation& call) { return dispatch(bodies, call); };
}

}  // namespace vimel
