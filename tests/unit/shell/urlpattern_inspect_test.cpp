// The --pattern mode of the url-inspect tool, run as a program: its answers byte for byte, and
// its refusal of a pattern that does not compile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs url-inspect with `args`, `input` on standard input.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& input) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/urlpattern-inspect-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return {};
  const std::string in_path = dir + "/in", out_path = dir + "/out", err_path = dir + "/err";
  std::ofstream(in_path, std::ios::binary) << input;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(in_path.c_str(), O_RDONLY);
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(URL_INSPECT_PATH));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(URL_INSPECT_PATH, argv.data());
    _exit(127);
  }
  ToolRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  for (const std::string& path : {in_path, out_path, err_path}) unlink(path.c_str());
  rmdir(dir.c_str());
  return run;
}

TEST(UrlInspectPattern, AnswersEachLineWithMatchAndGroupsPerComponent) {
  const ToolRun run = run_tool({"--pattern", "https://*.example.org/:section/*"},
                               "https://www.example.org/news/2024/05?x=1\n"
                               "https://example.org/news/a\n"
                               "not a url\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"input\":\"https://www.example.org/news/2024/05?x=1\",\"match\":true,\"groups\":{"
            "\"username\":{\"0\":\"\"},\"password\":{\"0\":\"\"},\"hostname\":{\"0\":\"www\"},"
            "\"pathname\":{\"section\":\"news\",\"0\":\"2024/05\"},\"search\":{\"0\":\"x=1\"},"
            "\"hash\":{\"0\":\"\"}}}\n"
            "{\"input\":\"https://example.org/news/a\",\"match\":false,\"groups\":{}}\n"
            "{\"input\":\"not a url\",\"match\":false,\"groups\":{}}\n");
}

TEST(UrlInspectPattern, OptionalGroupsWithoutValueAreNull) {
  const ToolRun run =
      run_tool({"--pattern", "https://example.org/items/:id?"}, "https://example.org/items\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"pathname\":{\"id\":null}"), std::string::npos) << run.out;
}

TEST(UrlInspectPattern, PolicyOptionsMatchAsTheAccessPolicyDoes) {
  const std::string input = "https://a..vimel.io/\nhttps://a.b.vimel.io/x\n";
  const ToolRun standard = run_tool({"--pattern", "https://*.vimel.io"}, input);
  const ToolRun policy = run_tool({"--pattern", "https://*.vimel.io", "--policy"}, input);
  EXPECT_EQ(standard.status, 0);
  EXPECT_EQ(policy.status, 0);
  EXPECT_EQ(standard.out.find("{\"input\":\"https://a..vimel.io/\",\"match\":true"), 0u)
      << standard.out;
  EXPECT_EQ(policy.out.find("{\"input\":\"https://a..vimel.io/\",\"match\":false"), 0u)
      << policy.out;
  EXPECT_NE(policy.out.find("{\"input\":\"https://a.b.vimel.io/x\",\"match\":true"),
            std::string::npos)
      << policy.out;
}

TEST(UrlInspectPattern, JsonLinesCarryABaseUrl) {
  const ToolRun run = run_tool({"--json", "--pattern", "https://example.org/admin/:page"},
                               "[\"update\", \"https://example.org/admin/\"]\n"
                               "[\"update\"]\n"
                               "[1]\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"input\":\"update\",\"match\":true,\"groups\":{\"username\":{\"0\":\"\"},"
            "\"password\":{\"0\":\"\"},\"pathname\":{\"page\":\"update\"},\"search\":{\"0\":\"\"},"
            "\"hash\":{\"0\":\"\"}}}\n"
            "{\"input\":\"update\",\"match\":false,\"groups\":{}}\n"
            "{\"input\":\"[1]\",\"match\":false,\"groups\":{},"
            "\"failure\":\"line is not a JSON array of one or two strings\"}\n");
}

TEST(UrlInspectPattern, InvalidUtf8InputIsReadAsReplacementCharacters) {
  const ToolRun run =
      run_tool({"--pattern", "https://example.org/*"}, "https://example.org/\xff\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"input\":\"https://example.org/\xef\xbf\xbd\",\"match\":true,\"groups\":{"
            "\"username\":{\"0\":\"\"},\"password\":{\"0\":\"\"},\"pathname\":{\"0\":"
            "\"%EF%BF%BD\"},\"search\":{\"0\":\"\"},\"hash\":{\"0\":\"\"}}}\n");
}

TEST(UrlInspectPattern, ABadPatternIsAMessageAndStatusTwo) {
  for (const char* pattern : {"https://example.org/:id(\\d+)", "/relative", "https://exa mple"}) {
    const ToolRun run = run_tool({"--pattern", pattern}, "https://example.org/1\n");
    EXPECT_EQ(run.status, 2) << pattern;
    EXPECT_EQ(run.out, "") << pattern;
    EXPECT_EQ(run.err.rfind("url-inspect: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(pattern), std::string::npos) << run.err;
  }
  const ToolRun missing = run_tool({"--pattern"}, "");
  EXPECT_EQ(missing.status, 2);
}

}  // namespace
