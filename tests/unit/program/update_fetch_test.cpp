// The https signature source against a loopback https server and a CONNECT proxy in front of it,
// as the test build reaches its test server, and a plain http server that redirects back to https.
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

// Each test gets its own fixture object, so whatever the suite shares is static: one certificate,
// one python server process and the three ports it reports. Tests build an address with local()
// and a fetcher with source(), then check either the exact body or an empty optional.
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

    // In each pair index 0 is the read end and index 1 the write end. The child gets to_server[0]
    // as standard input and from_server[1] as standard output.
    int to_server[2], from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_server[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_server[1], 1);
    // If the child kept the write end of its own input, it would not see end of file when
    // TearDownTestSuite closes server_stdin_, and the waitpid there would block.
    posix_spawn_file_actions_addclose(&actions, to_server[1]);
    posix_spawn_file_actions_addclose(&actions, from_server[0]);
    std::vector<std::string> argv = {"python3", VIMEL_TEST_HTTPS_SERVER, cert_, key};
    // The pointers lead into the strings of argv, which must stay unchanged until the spawn call
    // returns. The list ends with a null pointer, as exec requires.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&server_, "python3", &actions, nullptr, args.data(), environ) != 0) {
      throw std::runtime_error("cannot start the test server");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_server[0]);
    ::close(from_server[1]);
    // Held open for the whole suite, because closing it is the signal to stop.
    server_stdin_ = to_server[1];
    FILE* ports = ::fdopen(from_server[0], "r");
    // Blocks until the server prints its ports, so no test runs before they are known. The parent
    // has closed its copy of the write end, so a server that dies early gives end of file and a
    // count below 3 instead of a hang.
    if (std::fscanf(ports, "%d %d %d", &https_port_, &proxy_port_, &http_port_) != 3) {
      throw std::runtime_error("the test server did not start");
    }
    std::fclose(ports);
  }

  static void TearDownTestSuite() {
    ::close(server_stdin_);  // the server ends when its input closes
    // The directory is deleted after the server has ended, since it holds the certificate and key
    // given to it.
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
    // With no CA set the test certificate has nothing to vouch for it, and with no proxy set the
    // address is contacted directly.
    UpdateSettings settings;
    if (trust_test_certificate) settings.test_ca_file = cert_;
    if (through_proxy) settings.test_proxy_url = "http://127.0.0.1:" + std::to_string(proxy_port_);
    return make_https_signature_source(settings, limits);
  }

  static TempDir* dir_;
  static std::string cert_;
  static pid_t server_;
  static int server_stdin_;
  static int https_port_;
  static int proxy_port_;
  static int http_port_;
};

TempDir* SignatureFetch::dir_ = nullptr;
std::string SignatureFetch::cert_;
pid_t SignatureFetch::server_ = 0;
int SignatureFetch::server_stdin_ = -1;
int SignatureFetch::https_port_ = 0;
int SignatureFetch::proxy_port_ = 0;
int SignatureFetch::http_port_ = 0;

constexpr const char* kBody = "untrusted comment: test\nsignature body\n";

// First in the file: TLS sessions are resumed process-wide by the TLS backend, and a session
// resumed from an earlier trusted fetch would not show the certificate again.
TEST_F(SignatureFetch, AnUntrustedCertificateIsNoSignature) {
  // The next test fetches the same address with only the CA added and succeeds, so the refusal
  // here comes from trust and not from the address.
  EXPECT_FALSE(source(false)->fetch(local("/sig")).has_value());
}

TEST_F(SignatureFetch, AnswersTheBodyOfA200) { EXPECT_EQ(source()->fetch(local("/sig")), kBody); }

TEST_F(SignatureFetch, RedirectsWithinHttpsAreFollowed) {
  // The chain of exactly max_redirects steps must pass here, and the chain of max_redirects + 1
  // must fail in AnythingElseIsNoSignature, which fixes the limit from both sides.
  const HttpsFetchLimits limits;
  const std::string cases[] = {
      local("/to-https"),   // relative Location
      local("/permanent"),  // 308, absolute Location
      local("/chain/" + std::to_string(limits.max_redirects)),
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(source()->fetch(url), kBody);
  }
}

TEST_F(SignatureFetch, ReachesTheTestHostThroughTheProxy) {
  // Names under .test are reserved and have no public address, so the body can arrive only by way
  // of the proxy.
  EXPECT_EQ(source(true, true)->fetch("https://panel.vimel.test/sig"), kBody);
}

TEST_F(SignatureFetch, AnythingElseIsNoSignature) {
  struct Case {
    const char* label;
    std::shared_ptr<const SignatureSource> source;
    std::string url;
  };
  // The plain http case uses the https port and the /sig path, so it differs from a working
  // address in its scheme alone.
  const std::vector<Case> cases = {
      {"not found", source(), local("/missing")},
      {"over the size cap", source(), local("/big")},
      {"redirect to plain http", source(), local("/to-http")},
      {"redirect to another scheme", source(), local("/to-other-scheme")},
      {"redirect without a Location", source(), local("/no-location")},
      {"one redirect too many", source(),
       local("/chain/" + std::to_string(HttpsFetchLimits{}.max_redirects + 1))},
      {"plain http address", source(), "http://127.0.0.1:" + std::to_string(https_port_) + "/sig"},
      {"not an address", source(), "::"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(c.source->fetch(c.url).has_value());
  }
}

// https -> http -> https: the last address is https, but the step through plain http could have
// been answered by anyone on the way. It is refused before anything is sent to it.
TEST_F(SignatureFetch, ARedirectThroughPlainHttpIsRefusedBeforeItIsFollowed) {
  for (bool through_proxy : {false, true}) {
    SCOPED_TRACE(through_proxy ? "through the proxy" : "direct");
    EXPECT_FALSE(source(true, through_proxy)->fetch(local("/via-http")).has_value());
  }
  // Asked once after both attempts, so the answer covers the direct and the proxied one. The
  // server is shared by the suite, so a new test that really sends plain http requests could
  // disturb this number.
  EXPECT_EQ(source()->fetch(local("/plain-requests")), "0");
}

TEST_F(SignatureFetch, ASlowServerRunsIntoTheDeadline) {
  HttpsFetchLimits limits;
  // One second keeps the test short; running out of time gives the same empty optional as other
  // failures.
  limits.timeout = std::chrono::seconds(1);
  EXPECT_FALSE(source(true, false, limits)->fetch(local("/slow")).has_value());
}

}  // namespace
}  // namespace vimel
