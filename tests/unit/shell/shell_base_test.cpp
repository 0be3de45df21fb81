/*
 * Checks error texts, a registry that finds objects by type, and a result holding a value or an
 * error. The locale test changes process-wide state and restores it at its end.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <locale.h>

#include "shell/os_error.hpp"
#include "shell/result.hpp"
#include "shell/state.hpp"

namespace {

TEST(OsErrorText, EnglishDescriptionWithNumber) {
  EXPECT_EQ(shell::os_error_text(ENOENT), "No such file or directory (errno 2)");
  EXPECT_EQ(shell::os_error_text(EACCES), "Permission denied (errno 13)");
}

TEST(OsErrorText, IgnoresProcessLocale) {
  // A desktop in another language must not change the texts pages receive.
  const char* old = setlocale(LC_ALL, nullptr);
  // Copied, since a later setlocale call may overwrite the string the pointer refers to.
  std::string saved = old ? old : "C";
  // A null return means the German locale is not installed.
  if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(shell::os_error_text(ENOENT), "No such file or directory (errno 2)");
  setlocale(LC_ALL, saved.c_str());
}

struct Counter {
  int value = 0;
};

TEST(StateRegistry, FirstRegistrationWins) {
  shell::StateRegistry registry;
  EXPECT_EQ(registry.get<Counter>(), nullptr);
  EXPECT_TRUE(registry.manage(std::make_shared<Counter>(Counter{1})));
  // The refused second object leaves the first in place, so the lookup below gives 1, not 2.
  EXPECT_FALSE(registry.manage(std::make_shared<Counter>(Counter{2})));
  ASSERT_NE(registry.get<Counter>(), nullptr);
  EXPECT_EQ(registry.get<Counter>()->value, 1);
  EXPECT_EQ(registry.get<int>(), nullptr);
}

TEST(Result, ValueAndError) {
  shell::Result<int> good = 3;
  shell::Result<int> bad = shell::fail("no");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no");
  // With no value to carry, a default-constructed result counts as success.
  shell::Result<void> done;
  EXPECT_TRUE(done.ok());
}

}  // namespace
