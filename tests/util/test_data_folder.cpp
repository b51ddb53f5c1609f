// The per-user data folder: where it is, that it stays private, and that the
// files in it are never written through a planted symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "util/data_folder.h"

namespace fs = std::filesystem;
using phylab::ensure_private_folder;
using phylab::open_private_file;

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // The previous value, if any, is saved before the change. A null value removes the variable
  // instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the saved value, or removes the variable when it did not exist before.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the caller's pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep roots of concurrent runs and of separate tests apart. Each
    // root is wiped before and after its test.
    root_ = fs::temp_directory_path() / ("phylab-data-folder-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // lstat reports on a symbolic link itself, not its target, and only the permission bits are
  // returned. If lstat fails, st stays zeroed and the result is 0.
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path root_;
};

// With XDG_DATA_HOME and HOME unset, the folder is phylab-<effective uid> under TMPDIR and is made
// 0700. A relative XDG_DATA_HOME is ignored and yields the same folder.
TEST_F(DataFolderTest, WithoutAHomeFolderTheTempFolderHoldsAFolderOfThisUser) {
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  ScopedEnv tmp("TMPDIR", root_.c_str());
  const fs::path folder = phylab::phylab_data_folder();
  EXPECT_EQ(folder, root_ / ("phylab-" + std::to_string(::geteuid())));
  EXPECT_EQ(ensure_private_folder(folder), "");
  EXPECT_EQ(mode_of(folder), 0700u);

  ScopedEnv relative("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(phylab::phylab_data_folder(), folder);
}

TEST_F(DataFolderTest, OnlyAPrivateFolderOfThisUserIsUsed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;  // makes the folder before the program does
    std::string refusal;                           // part of the message; empty: accepted
    mode_t mode_after;
  };
  // The symbolic-link case points here, and the final check that it is still empty shows that
  // nothing was created through the link.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  // A folder others can only read is narrowed to 0700. One others can write is refused and left at
  // 0777. Links, files and another user's folder are refused. A mode_after of 0 skips the mode
  // check.
  const Case cases[] = {
      {"missing: created 0700", [](const fs::path&) {}, "", 0700},
      {"readable by others: closed", [](const fs::path& f) { fs::create_directory(f); ::chmod(f.c_str(), 0755); }, "",
       0700},
      {"writable by others", [](const fs::path& f) { fs::create_directory(f); ::chmod(f.c_str(), 0777); },
       "may be written by other users", 0777},
      {"a symbolic link", [&](const fs::path& f) { fs::create_directory_symlink(elsewhere, f); }, "symbolic link",
       0},
      {"a file", [](const fs::path& f) { std::ofstream(f) << "x"; }, "is not a folder", 0},
      {"another user's (needs root to give it away)",
       [](const fs::path& f) {
         fs::create_directory(f);
         // Hands the folder to a different user and group id, which only root may do.
         ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
       },
       "belongs to user id", 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // &c - cases is the row's index, so every case gets its own folder data-0, data-1, and so on.
    const fs::path folder = root_ / (std::string("data-") + std::to_string(&c - cases));
    // Rows whose name mentions needing root are skipped when not running as root.
    if (std::string(c.name).find("needs root") != std::string::npos && ::geteuid() != 0) continue;
    c.plant(folder);
    const std::string why = ensure_private_folder(folder);
    if (c.refusal.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
      EXPECT_NE(why.find(folder.string()), std::string::npos) << why;
      std::string open_why;
      // A refused folder also makes open_private_file fail with -1 and the same message.
      EXPECT_EQ(open_private_file(folder, "SMBControlLog.txt", true, open_why), -1);
      EXPECT_EQ(open_why, why);
    }
    if (c.mode_after != 0) {
      EXPECT_EQ(mode_of(folder), c.mode_after);
    }
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(DataFolderTest, FilesAreNeverOpenedThroughASymbolicLink) {
  const fs::path folder = root_ / "data";
  ASSERT_EQ(ensure_private_folder(folder), "");
  const fs::path target = root_ / "victim.txt";
  std::ofstream(target) << "keep me";
  // A link planted at a file name inside the private folder, pointing at a file outside it.
  fs::create_symlink(target, folder / "OrlinLoopScript.txt");
  std::string why;
  // Both truncating and appending opens must refuse the link, and the target must keep its text.
  for (bool append : {false, true}) {
    EXPECT_EQ(open_private_file(folder, "OrlinLoopScript.txt", append, why), -1);
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
  }
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");

  // A regular file is emptied or appended to, and created private.
  const int fd = open_private_file(folder, "SMBControlLog.txt", false, why);
  ASSERT_GE(fd, 0) << why;
  EXPECT_TRUE(phylab::write_all(fd, "line\n", why));
  ::close(fd);
  EXPECT_EQ(mode_of(folder / "SMBControlLog.txt"), 0600u);
}

}  // namespace
