// The state-file helper of the shell core: whole values in, whole values out, bounded reads, a
// private file in a private folder, and a failed write that leaves the old value.
#include "state_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using shell::detail::StateFile;

// A fresh folder under the temporary directory, removed with what it holds.
class Folder {
 public:
  Folder() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/state-file-test.XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  ~Folder() { EXPECT_EQ(std::system(("rm -rf '" + path_ + "'").c_str()), 0); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

void put(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

TEST(StateFile, KeepsWholeValuesAndOnlyTheFileItself) {
  Folder folder;
  const StateFile file(folder.path(), "zoom-level");
  EXPECT_EQ(file.path(), folder.path() + "/zoom-level");
  EXPECT_EQ(file.read(), std::nullopt);  // never written
  // A shorter value after a longer one leaves nothing of the longer; empty and binary values
  // come back as they went in; a value of the largest size is kept.
  const std::vector<std::string> values = {
      "1.25\n", "2\n", "", std::string("a\0b", 3), std::string(StateFile::kMaxBytes, 'x'),
      "0.90\n"};
  for (const std::string& value : values) {
    ASSERT_TRUE(file.write(value).ok());
    EXPECT_EQ(file.read(), value);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"zoom-level"});
  }
}

TEST(StateFile, MakesAPrivateFolderAndAPrivateFileWhateverTheUmask) {
  Folder folder;
  const mode_t old_mask = umask(0);
  const std::string nested = folder.path() + "/data/org.example.app";
  const StateFile file(nested, "zoom-level");
  const auto written = file.write("1.10\n");
  umask(old_mask);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(mode_of(folder.path() + "/data"), 0700u);
  EXPECT_EQ(mode_of(nested), 0700u);
  EXPECT_EQ(mode_of(file.path()), 0600u);
  EXPECT_EQ(file.read(), "1.10\n");
}

TEST(StateFile, ReadsNothingThatIsNotASmallRegularFile) {
  Folder folder;
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"too large",
       [](const std::string& path) { put(path, std::string(StateFile::kMaxBytes + 1, '1')); }},
      {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
      // Opening a FIFO for reading would wait for a writer: it is not read, and not waited on.
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    const StateFile file(folder.path(), c.name);
    c.make(file.path());
    EXPECT_EQ(file.read(), std::nullopt) << c.name;
  }
}

TEST(StateFile, AFailedWriteSaysWhyAndLeavesTheOldValue) {
  Folder folder;
  const StateFile file(folder.path(), "kept");
  ASSERT_TRUE(file.write("old").ok());

  const auto too_large = file.write(std::string(StateFile::kMaxBytes + 1, 'x'));
  ASSERT_FALSE(too_large.ok());
  EXPECT_NE(too_large.error().find("too large"), std::string::npos) << too_large.error();
  EXPECT_EQ(file.read(), "old");

  // A folder in the file's place: the rename fails, and the new file goes again.
  const StateFile taken(folder.path(), "taken");
  ASSERT_EQ(mkdir(taken.path().c_str(), 0700), 0);
  const auto over_folder = taken.write("new");
  ASSERT_FALSE(over_folder.ok());
  EXPECT_NE(over_folder.error().find(taken.path()), std::string::npos) << over_folder.error();
  EXPECT_NE(over_folder.error().find("(errno "), std::string::npos) << over_folder.error();
  const std::vector<std::string> left = entries(folder.path());
  EXPECT_EQ(left.size(), 2u);  // "kept" and the folder "taken", no new file beside them

  // A file in the folder's place: no folder can be made there.
  put(folder.path() + "/plain", "x");
  const StateFile under_file(folder.path() + "/plain/sub", "value");
  const auto no_folder = under_file.write("v");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_NE(no_folder.error().find("Not a directory"), std::string::npos) << no_folder.error();
  EXPECT_EQ(file.read(), "old");
}

}  // namespace
