// The status line's short form of a path under the home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "session/connection_status.h"

namespace {

// Each case sets or clears HOME before calling home_shortened_path, so the expected text depends
// only on that case. A path counts as under home only past a whole folder name: "/home/engineer"
// keeps its full form under HOME "/home/eng". The home folder itself, a root or relative HOME, and
// no HOME at all also keep the path unchanged.
TEST(ConnectionStatusPath, HomeFolderIsWrittenAsTilde) {
  // setenv and unsetenv change the whole process's environment, so the test's own HOME is kept and
  // put back at the end for the tests that follow.
  const char* old = std::getenv("HOME");
  // The value is copied at once because a later setenv may invalidate the pointer getenv gave.
  // nullopt records that HOME was unset, so it is unset again rather than set empty.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  struct Case {
    const char* home;  // nullptr: HOME unset
    const char* path;
    const char* shown;
  };
  for (const Case c : {Case{"/home/eng", "/home/eng/.local/share/phylab/SMBControlLog.txt",
                            "~/.local/share/phylab/SMBControlLog.txt"},
                       Case{"/home/eng/", "/home/eng/x.txt", "~/x.txt"},
                       Case{"/home/eng", "/home/engineer/x.txt", "/home/engineer/x.txt"},
                       Case{"/home/eng", "/home/eng", "/home/eng"}, Case{"/", "/var/log.txt", "/var/log.txt"},
                       Case{"relative", "relative/x.txt", "relative/x.txt"},
                       Case{nullptr, "/home/eng/x.txt", "/home/eng/x.txt"}}) {
    if (c.home) {
      ::setenv("HOME", c.home, 1);
    } else {
      ::unsetenv("HOME");
    }
    // One test name covers every row, so the streamed HOME and path identify a failing case.
    EXPECT_EQ(phylab::home_shortened_path(c.path), c.shown) << (c.home ? c.home : "(unset)") << " " << c.path;
  }
  if (saved) {
    ::setenv("HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
