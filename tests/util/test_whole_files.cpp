// Files written whole (a temporary file renamed over the old one) and files
// read whole (a regular file under a size cap): what a full disk, a planted
// link, a folder or a device under the name do to each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "small_tmpfs.h"
#include "temp_folder.h"
#include "util/atomic_file.h"
#include "util/whole_file_read.h"

namespace fs = std::filesystem;
using phylab::read_whole_file;
using phylab::write_file_atomically;
using phylab::write_private_file_atomically;
using phylab::testing::read_file;
using phylab::testing::SmallTmpfs;
using phylab::testing::TempFolder;

namespace {

mode_t mode_of(const fs::path& p) {
  // The stat struct starts zeroed and lstat's result is not checked, so a path that cannot be read
  // gives 0. Because lstat is used, a link reports its own mode, not its target's.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  // The mask keeps the permission bits and the setuid, setgid and sticky bits and drops the
  // file-type bits, so results compare with plain octal modes.
  return st.st_mode & 07777;
}

// Names in `folder` other than the ones given: a temporary file left behind.
std::vector<std::string> other_names(const fs::path& folder, const std::vector<std::string>& known) {
  std::vector<std::string> extra;
  // Every entry not in `known` is collected, so an empty result means the write left no extra name
  // in the folder.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) extra.push_back(name);
  }
  return extra;
}

TEST(AtomicFile, NewFileGetsTheTextAndTheUmasksMode) {
  TempFolder folder;
  // The umask is set only around the write and restored at once. A new file then gets 0666 with
  // 022 masked off, which is 0644, and later tests do not inherit the mask.
  const mode_t old_mask = ::umask(022);
  const std::string why = write_file_atomically(folder.name("dump.txt"), "0x00 BMCR 0x3100\n");
  ::umask(old_mask);
  EXPECT_EQ(why, "");
  EXPECT_EQ(read_file(folder.name("dump.txt")), "0x00 BMCR 0x3100\n");
  EXPECT_EQ(mode_of(folder.name("dump.txt")), 0644u);
  EXPECT_EQ(other_names(folder.path(), {"dump.txt"}), std::vector<std::string>{});
}

TEST(AtomicFile, ReplacesAnOlderFileWholeAndKeepsItsMode) {
  TempFolder folder;
  // The old file is 5000 bytes and the new text is 3 bytes. Reading back exactly "{}\n" shows the
  // file was replaced whole, with no old tail left.
  const std::string file = folder.write("r.json", std::string(5000, 'o'));
  ::chmod(file.c_str(), 0640);
  EXPECT_EQ(write_file_atomically(file, "{}\n"), "");
  EXPECT_EQ(read_file(file), "{}\n");
  EXPECT_EQ(mode_of(file), 0640u);
}

TEST(AtomicFile, AFullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  SmallTmpfs disk(64 * 1024);
  PHYLAB_REQUIRE_TMPFS(disk);
  const fs::path file = disk.path() / "r.json";
  ASSERT_EQ(write_file_atomically(file, "{\"valid\": true}\n"), "");
  // Once the disk is full, the 256 KiB text cannot fit. The message must give the system's reason
  // and say the old file is kept. Besides r.json, only the "filler" name is allowed in the folder.
  disk.fill();
  const std::string why = write_file_atomically(file, std::string(256 * 1024, 'x'));
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  EXPECT_NE(why.find("the old file is kept"), std::string::npos) << why;
  EXPECT_EQ(read_file(file), "{\"valid\": true}\n");
  EXPECT_EQ(other_names(disk.path(), {"r.json", "filler"}), std::vector<std::string>{});
}

TEST(AtomicFile, AFolderThatCannotBeWrittenIsAMessage) {
  SmallTmpfs disk(64 * 1024);
  PHYLAB_REQUIRE_TMPFS(disk);
  const fs::path file = disk.path() / "dump.txt";
  ASSERT_EQ(write_file_atomically(file, "old\n"), "");
  // With the folder read-only, the write must fail with a message naming the file and leave the
  // old text in place.
  ASSERT_TRUE(disk.make_read_only());
  const std::string why = write_file_atomically(file, "new\n");
  EXPECT_NE(why.find("cannot write " + file.string()), std::string::npos) << why;
  EXPECT_EQ(read_file(file), "old\n");
}

TEST(AtomicFile, NamesThatAreNoFileToReplace) {
  TempFolder folder;
  fs::create_directory(folder.path() / "sub");
  ::mkfifo(folder.name("fifo").c_str(), 0600);
  const std::string read_only = folder.write("read-only.txt", "old\n");
  ::chmod(read_only.c_str(), 0444);
  struct Case {
    const char* name;
    std::string target;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Folder", folder.name("sub"), folder.name("sub") + " is a directory"},
      {"MissingFolder", folder.name("none/dump.txt"), "cannot write " + folder.name("none/dump.txt")},
      {"PipeNobodyReads", folder.name("fifo"), "cannot write " + folder.name("fifo")},
      {"NoName", "", "no file name given"},
      // The rename would replace it, even as root.
      {"ReadOnlyFile", read_only, "cannot write " + read_only + ": the file is read-only; it is kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fifo has no reader, and this call is expected to return a message rather than wait.
    const std::string why = write_file_atomically(c.target, "text\n");
    EXPECT_NE(why.find(c.expected), std::string::npos) << why;
  }
  // None of the targets may be changed: the folder and the fifo keep their kind, and the read-only
  // file keeps its text.
  EXPECT_TRUE(fs::is_directory(folder.path() / "sub"));
  EXPECT_TRUE(fs::is_fifo(folder.path() / "fifo"));
  EXPECT_EQ(read_file(read_only), "old\n");
}

TEST(AtomicFile, DevicesAreWrittenInPlace) {
  // /dev/null succeeds and /dev/full fails with the disk-full reason, which shows the text was
  // written to the device itself.
  EXPECT_EQ(write_file_atomically("/dev/null", "text\n"), "");
  const std::string why = write_file_atomically("/dev/full", "text\n");
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
}

TEST(AtomicFile, AnOrdinaryFileThroughALinkWritesTheFileAndKeepsTheLink) {
  TempFolder folder;
  fs::create_directory(folder.path() / "dumps");
  const std::string real = folder.write("dumps/monday.txt", "old\n");
  // The link's target is relative to the link's own folder, so it points at dumps/monday.txt.
  fs::create_symlink("dumps/monday.txt", folder.path() / "latest.txt");
  EXPECT_EQ(write_file_atomically(folder.name("latest.txt"), "new\n"), "");
  EXPECT_TRUE(fs::is_symlink(folder.path() / "latest.txt"));
  EXPECT_EQ(read_file(real), "new\n");
  // The new text lands in the real file and the link stays a link. The real file's folder holds no
  // leftover temporary name.
  EXPECT_EQ(other_names(folder.path() / "dumps", {"monday.txt"}), std::vector<std::string>{});
}

TEST(AtomicFile, PrivateFileIsModeSixHundredAndNeverWrittenThroughALink) {
  TempFolder folder;
  const fs::path data = folder.path() / "phylab";
  EXPECT_EQ(write_private_file_atomically(data, "report.html", "<html>\n"), "");
  // The data folder is created with 0700 and the file with 0600, whatever the umask.
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "report.html"), 0600u);
  EXPECT_EQ(read_file(data / "report.html"), "<html>\n");

  const std::string victim = folder.write("victim.txt", "keep\n");
  // A link planted inside the private folder must be refused. The file it points to keeps
  // "keep\n", and the link is left as it was.
  fs::create_symlink(victim, data / "planted.html");
  const std::string why = write_private_file_atomically(data, "planted.html", "x\n");
  EXPECT_NE(why.find("is a symbolic link"), std::string::npos) << why;
  EXPECT_EQ(read_file(victim), "keep\n");
  EXPECT_TRUE(fs::is_symlink(data / "planted.html"));

  ::mkfifo((data / "fifo.html").c_str(), 0600);
  EXPECT_NE(write_private_file_atomically(data, "fifo.html", "x\n").find("not a regular file"), std::string::npos);
  // A name that climbs out of the folder with ".." is refused before anything is written.
  EXPECT_NE(write_private_file_atomically(data, "../escape.html", "x\n").find("not a file name"), std::string::npos);
}

TEST(AtomicFile, APrivateFolderThatIsALinkIsRefused) {
  TempFolder folder;
  fs::create_directory(folder.path() / "elsewhere");
  fs::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "phylab");
  const std::string why = write_private_file_atomically(folder.path() / "phylab", "report.html", "x\n");
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
  // When the private folder is itself a link, nothing may appear in the folder it points to.
  EXPECT_FALSE(fs::exists(folder.path() / "elsewhere" / "report.html"));
}

TEST(WholeFileRead, ReadsARegularFileUpToTheCap) {
  TempFolder folder;
  // The three leading bytes must come back exactly as stored, not stripped.
  const std::string file = folder.write("dump.txt", std::string("\xEF\xBB\xBF") + "0x00 BMCR 0x3100\n");
  const auto whole = read_whole_file(file, "the dump file");
  EXPECT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.text, std::string("\xEF\xBB\xBF") + "0x00 BMCR 0x3100\n");

  const std::string exact = folder.write("exact.txt", std::string(100, 'a'));
  // The cap is inclusive: a file of exactly 100 bytes passes a cap of 100, while the 101-byte file
  // in the next test is refused.
  EXPECT_TRUE(read_whole_file(exact, "the file", 100).ok);
  // An empty file is a successful read under the default cap.
  EXPECT_TRUE(read_whole_file(folder.write("empty.txt", ""), "the file").ok);
}

TEST(WholeFileRead, RefusesWhatIsNoRegularFileOrTooLarge) {
  TempFolder folder;
  fs::create_directory(folder.path() / "sub");
  ::mkfifo(folder.name("fifo").c_str(), 0600);
  folder.write("big.txt", std::string(101, 'a'));
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"DevZero", "/dev/zero", "the dump file '/dev/zero' is not a regular file"},
      {"Folder", folder.name("sub"), "the dump file '" + folder.name("sub") + "' is a directory"},
      {"PipeWithoutWriter", folder.name("fifo"), "is not a regular file"},
      {"Missing", folder.name("none.txt"), "cannot read the dump file '" + folder.name("none.txt") +
                                               "': No such file or directory"},
      {"OverTheCap", folder.name("big.txt"), "is larger than 100 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = read_whole_file(c.file, "the dump file", 100);
    EXPECT_FALSE(whole.ok);
    // On every refusal the text is left empty, so a caller never sees part of a file.
    EXPECT_TRUE(whole.text.empty());
    EXPECT_NE(whole.error.find(c.expected), std::string::npos) << whole.error;
  }
}

}  // namespace
