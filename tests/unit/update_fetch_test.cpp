// The https signature source against a loopback https server and a CONNECT proxy in front of it,
// as the test build reaches its test server.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "update/soup_signature_source.hpp"
#include "update_test_support.hpp"

#ifndef VIMEL_TEST_HTTPS_SERVER
#error "VIMEL_TEST_HTTPS_SERVER must name the test server script"
#endif

namespace vimel {
namespace {

using namespace update_test;

// Exercises the https signature source against one real server process that the whole suite
// shares. Suite set-up makes a short-lived certificate, starts the server script with pipes on its
// standard input and output, and reads back the two ports it reports. The tests then build sources
// with source() and fetch addresses mostly made by local(). The certificate path, process id, pipe
// and ports are static, so set-up has to finish before a test can use them. Tear-down closes the
// input pipe first and only then waits for the process.
class SignatureFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    cert_ = (dir_->path() / "cert.pem").string();
    const std::string key = (dir_->path() / "key.pem").string();
    std::string output;
    const int made =
        run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                     "-out", cert_, "-days", "2", "-subj", "/CN=panel.vimel.test", "-addext",
                     "subjectAltName=DNS:panel.vimel.test,IP:127.0.0.1"},
                    &output);
    if (made != 0) throw std::runtime_error("certificate generation failed: " + output);

    int to_server[2], from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_server[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_server[1], 1);
    // The child must not hold the write end of its own input. If it did, closing the parent's end
    // would not give it end of file, and the wait in tear-down would hang.
    posix_spawn_file_actions_addclose(&actions, to_server[1]);
    posix_spawn_file_actions_addclose(&actions, from_server[0]);
    std::vector<std::string> argv = {"python3", VIMEL_TEST_HTTPS_SERVER, cert_, key};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    // posix_spawnp finds the end of the arguments by this null entry. The pointers refer into
    // argv, which therefore has to stay alive and unchanged until the call.
    args.push_back(nullptr);
    if (posix_spawnp(&server_, "python3", &actions, nullptr, args.data(), environ) != 0) {
      throw std::runtime_error("cannot start the test server");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_server[0]);
    ::close(from_server[1]);
    // Held open for the whole suite, since closing it is what tells the server to stop.
    server_stdin_ = to_server[1];
    FILE* ports = ::fdopen(from_server[0], "r");
    // Blocks until the script has printed the https port and then the proxy port, so no test runs
    // before both are known. If the script dies early, end of file makes the count differ from 2.
    if (std::fscanf(ports, "%d %d", &https_port_, &proxy_port_) != 2) {
      throw std::runtime_error("the test server did not start");
    }
    std::fclose(ports);
  }

  static void TearDownTestSuite() {
    ::close(server_stdin_);  // the server ends when its input closes
    int status = 0;
    ::waitpid(server_, &status, 0);
    delete dir_;
  }

  static std::string local(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(https_port_) + path;
  }

  std::shared_ptr<const SignatureSource> source(bool trust_test_certificate = true,
                                                bool through_proxy = false,
                                                HttpsFetchLimits limits = {}) {
    UpdateSettings settings;
    // Without this the certificate leads to no authority the client knows, so the TLS handshake is
    // refused.
    if (trust_test_certificate) settings.test_ca_file = cert_;
    // The proxy is addressed over plain http; TLS runs inside the CONNECT tunnel and still ends at
    // the test server.
    if (through_proxy) settings.test_proxy_url = "http://127.0.0.1:" + std::to_string(proxy_port_);
    return make_https_signature_source(settings, limits);
  }

  static TempDir* dir_;
  static std::string cert_;
  static pid_t server_;
  static int server_stdin_;
  static int https_port_;
  static int proxy_port_;
};

TempDir* SignatureFetch::dir_ = nullptr;
std::string SignatureFetch::cert_;
pid_t SignatureFetch::server_ = 0;
int SignatureFetch::server_stdin_ = -1;
int SignatureFetch::https_port_ = 0;
int SignatureFetch::proxy_port_ = 0;

constexpr const char* kBody = "untrusted comment: test\nsignature body\n";

// First in the file: TLS sessions are resumed process-wide by the TLS backend, and a session
// resumed from an earlier trusted fetch would not show the certificate again.
TEST_F(SignatureFetch, AnUntrustedCertificateIsNoSignature) {
  EXPECT_FALSE(source(false)->fetch(local("/sig")).has_value());
}

TEST_F(SignatureFetch, AnswersTheBodyOfA200) {
  EXPECT_EQ(source()->fetch(local("/sig")), kBody);
  EXPECT_EQ(source()->fetch(local("/to-https")), kBody);  // a redirect within https
}

TEST_F(SignatureFetch, ReachesTheTestHostThroughTheProxy) {
  // Names under .test are reserved and do not resolve publicly, so the body can arrive only if the
  // proxy itself maps the name to the test server.
  EXPECT_EQ(source(true, true)->fetch("https://panel.vimel.test/sig"), kBody);
}

TEST_F(SignatureFetch, AnythingElseIsNoSignature) {
  struct Case {
    const char* label;
    std::shared_ptr<const SignatureSource> source;
    std::string url;
  };
  // Each row trusts the certificate and uses the default limits, so a missing result comes from
  // the address or the answer and not from the handshake set-up.
  const std::vector<Case> cases = {
      {"not found", source(), local("/missing")},
      {"over the size cap", source(), local("/big")},
      {"redirect to plain http", source(), local("/to-http")},
      {"plain http address", source(), "http://127.0.0.1:" + std::to_string(https_port_) + "/sig"},
      {"not an address", source(), "::"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(c.source->fetch(c.url).has_value());
  }
}

TEST_F(SignatureFetch, ASlowServerRunsIntoTheDeadline) {
  HttpsFetchLimits limits;
  // Cut to one second so the deadline passes while the server is still holding back its answer;
  // the result is nothing at all, not a partial body.
  limits.timeout = std::chrono::seconds(1);
  EXPECT_FALSE(source(true, false, limits)->fetch(local("/slow")).has_value());
}

}  // namespace
}  // namespace vimel
