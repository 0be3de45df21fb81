// The events benchmark's own program: the shell and its page API with nothing of the Vimel
// program, so that a native emitter can be driven from the bench page without adding a command
// to the program. It serves bench/events/bench.html on loopback, cross-origin isolated (so that
// the page's timer has fine steps), as the bare baseline does, shows it as the one admitted
// remote page, and serves two commands: bench_emit {count} emits the event "bench-tick" `count`
// times in a row through the application handle (as a program's native code emits), and
// bench_report {text} prints the page's report on standard output and ends the program.
#include <libsoup/soup.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "shell/page_api.hpp"
#include "shell/policy.hpp"

namespace {

constexpr char kScheme[] = "benchpage";
constexpr std::uint64_t kMaxEmits = 100000;
const char kPixels[16] = {};

// The bench page on every path, with the headers that make it cross-origin isolated.
void serve_page(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  const auto* html = static_cast<const std::string*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_append(headers, "Cross-Origin-Opener-Policy", "same-origin");
  soup_message_headers_append(headers, "Cross-Origin-Embedder-Policy", "require-corp");
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, html->data(),
                                   html->size());
}

shell::Result<shell::policy::AccessPolicy> bench_policy(const std::string& origin) {
  shell::policy::PolicyDescription description;
  description.catalogues.push_back(shell::policy::builtin_catalogue());
  shell::policy::Catalogue program;
  program.permissions.push_back({"allow-bench", {"bench_emit", "bench_report"}, {}});
  description.catalogues.push_back(program);
  shell::policy::AccessRule rule;
  rule.identifier = "bench";
  rule.windows = {"main"};
  rule.remote_pages = {origin};
  rule.permissions = {std::string(shell::policy::kBuiltinDefaultSet), "allow-bench"};
  description.rules.push_back(rule);
  return shell::policy::AccessPolicy::resolve(description);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BENCH_PAGE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string html = text.str();
  if (!in || html.empty()) {
    std::fprintf(stderr, "bench_events: cannot read %s\n", argv[1]);
    return 2;
  }

  shell::Identity identity;
  identity.product_name = "Events-bench";
  identity.identifier = "org.example.events-bench";
  auto context = shell::AppContextBuilder()
                     .identity(identity)
                     .window_icon({2, 2, std::string_view(kPixels, sizeof kPixels)})
                     .assets(shell::AssetTable(std::vector<shell::Asset>{}))
                     .local_scheme(kScheme)
                     .build();
  if (!context.ok()) {
    std::fprintf(stderr, "bench_events: %s\n", context.error().c_str());
    return 2;
  }
  // The server's sources go to the default main context, which the application runs.
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, serve_page, const_cast<std::string*>(&html), nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "bench_events: %s\n", error->message);
    return 2;
  }
  GSList* uris = soup_server_get_uris(server);
  const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  auto policy = bench_policy(origin);
  if (!policy.ok()) {
    std::fprintf(stderr, "bench_events: %s\n", policy.error().c_str());
    return 2;
  }

  shell::AppBuilder builder(std::move(context).value());
  shell::PageApiOptions options;
  options.global_name = "__VIMEL__";
  options.call_scheme = "vimel-ipc";
  options.identity = identity;
  options.local_origin = std::string(kScheme) + "://localhost";  // no local page is shown
  auto installed = shell::install_page_api(
      builder, std::move(policy).value(),
      [](shell::Invocation& call) {
        if (call.command == "bench_emit") {
          auto count = shell::args::optional_u64(call, "count", 1);
          if (!count.ok() || *count > kMaxEmits) {
            call.reply.reject(count.ok() ? "count too large" : count.error());
            return true;
          }
          bool delivered = true;
          for (std::uint64_t i = 0; i < *count; ++i)
            delivered =
                call.app.emit("bench-tick", "{\"n\":" + std::to_string(i) + "}") && delivered;
          if (delivered)
            call.reply.resolve("null");
          else
            call.reply.reject("an emit was not delivered");
          return true;
        }
        if (call.command == "bench_report") {
          auto report = shell::args::required_string(call, "text");
          if (!report.ok()) {
            call.reply.reject(report.error());
            return true;
          }
          std::printf("%s\n", report->c_str());
          std::fflush(stdout);
          call.reply.resolve("null");
          call.app.request_exit(0);
          return true;
        }
        return false;
      },
      options);
  if (!installed.ok()) {
    std::fprintf(stderr, "bench_events: %s\n", installed.error().c_str());
    return 2;
  }
  builder.setup([origin](shell::App& app) -> shell::Result<void, shell::SetupError> {
    shell::WindowDescription main;
    main.label = "main";
    main.page = shell::RemotePage{origin + "/bench.html"};
    main.title = "events bench";
    auto made = app.create_window(main);
    if (!made.ok()) return shell::fail(shell::SetupError::failed(made.error()));
    return {};
  });
  auto app = std::move(builder).build();
  if (!app.ok()) {
    std::fprintf(stderr, "bench_events: %s\n", app.error().reason.c_str());
    return 2;
  }
  auto ran = app->run();
  if (!ran.ok()) {
    std::fprintf(stderr, "bench_events: %s\n", ran.error().text.c_str());
    return 2;
  }
  return *ran;
}
