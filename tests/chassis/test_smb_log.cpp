/*
 * Tests SmbControlLog, which writes each negative chassis result as a row of the error table to
 * SMBControlLog.txt in its folder. On the first failure a log object recreates the file with an
 * "--- Errors" header, then appends, and it returns every code unchanged. When writing fails it
 * keeps the result, records write_error and calls on_write_failure once. The error table is
 * checked both row by row and as a whole, and phylab_data_folder is checked for how XDG_DATA_HOME
 * and HOME choose the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chassis/chassis_call_log.h"

namespace fs = std::filesystem;
using phylab::SmbControlLog;

namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test gets its own folder named after the test and removed before and after, so leftovers
// cannot change what a later test reads.
class SmbLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("smb_log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

const std::string kLine16 =
    "Number: -16, Name: PORT_ALREADY_LINKED, Descr.: The PC is already linked to the SmartBits.";
const std::string kLine2000 = "Number: -2000, Name: UNDOCUMENTED LIBRARY ERROR, Descr.: An unknown error occurred.";

// The leftover line stands for a file from an earlier run and must be gone after the first
// failure. -2000 has no row of its own, so it prints as UNDOCUMENTED LIBRARY ERROR.
TEST_F(SmbLogTest, FirstFailureOfARunRecreatesTheFileLaterOnesAppend) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "SMBControlLog.txt") << "left over from the last run\n";

  SmbControlLog log(folder_);
  EXPECT_EQ(log.log_smb_result(-16), -16);
  EXPECT_EQ(log.log_smb_result(-2000), -2000);
  EXPECT_EQ(read_text(log.file_path()),
            "--- Errors --------------------------------\n" + kLine16 + "\n" + kLine2000 + "\n");
  EXPECT_TRUE(log.write_error().empty());

  // The next run starts the file afresh.
  SmbControlLog next_run(folder_);
  // A new SmbControlLog over the same folder counts as a new run, so its first failure truncates
  // the file again.
  next_run.log_smb_result(-16);
  EXPECT_EQ(read_text(log.file_path()), "--- Errors --------------------------------\n" + kLine16 + "\n");
}

// Zero and positive codes come back as given and create neither the file nor its folder, so the
// nested folder must still be missing.
TEST_F(SmbLogTest, SuccessPassesThroughWithoutWriting) {
  SmbControlLog log(folder_ / "nested");
  EXPECT_EQ(log.log_smb_result(0), 0);
  EXPECT_EQ(log.log_smb_result(42), 42);
  EXPECT_FALSE(fs::exists(folder_ / "nested"));
}

TEST_F(SmbLogTest, MissingFolderIsCreated) {
  SmbControlLog log(folder_ / "a" / "b");
  log.log_smb_result(-1);
  EXPECT_EQ(read_text(log.file_path()),
            "--- Errors --------------------------------\n"
            "Number: -1, Name: UNSPECIFIED ERROR, Descr.: An error occurred that has no more specific code.\n");
}

// A plain file standing where the folder should be makes the write fail. write_error names that
// path, and the code still comes back.
TEST_F(SmbLogTest, UnwritableLogReportsAndKeepsTheResult) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "not_a_folder") << "x";
  SmbControlLog log(folder_ / "not_a_folder");
  EXPECT_EQ(log.log_smb_result(-26), -26);
  EXPECT_NE(log.write_error().find("not_a_folder"), std::string::npos) << log.write_error();
}

// A log that cannot be written warns once, whatever the reason, and never
// writes through a symbolic link planted in its place.
TEST_F(SmbLogTest, AnUnwritableLogWarnsOnceAndNeverFollowsALink) {
  fs::create_directories(folder_);
  const fs::path victim = folder_ / "victim.txt";
  std::ofstream(victim) << "keep me\n";
  const fs::path data = folder_ / "data";
  // Passing folder_ copies its attributes to the new folder, and the permissions call then limits
  // it to owner read, write and search.
  fs::create_directory(data, folder_);
  fs::permissions(data, fs::perms::owner_all);
  fs::create_symlink(victim, data / "SMBControlLog.txt");

  SmbControlLog log(data);
  std::vector<std::string> warnings;
  log.on_write_failure = [&](const std::string& text) { warnings.push_back(text); };
  EXPECT_EQ(log.log_smb_result(-26), -26);
  EXPECT_EQ(log.log_smb_result(-27), -27);
  // Two failures produce one warning: the callback is not called again for -27, and its text is
  // the same as write_error.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("symbolic link"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0], log.write_error());
  EXPECT_EQ(read_text(victim), "keep me\n");
}

// Rows -33 and -32 have a single space as their description, which the whole-table test accepts as
// not empty. -99 has no row and gets the fallback text.
TEST(SmbErrorTable, QuotedDescriptionsAndBlankRows) {
  struct Row {
    int32_t code;
    const char* name;
    const char* description;
  };
  const Row rows[] = {
      {-1003, "LINK_NOT_NEGOTIATED", "The card has not negotiated a link with its link partner."},
      {-1001, "UNSUPPORTED_COMMAND", "The command is not support by the card."},
      {-33, "HIGH_DENSITY_CARD_ERROR", " "},
      {-32, "HIGH_DENSITY_CONTROLLER_ERROR", " "},
      {-29, "CRC_ERROR", "CRC error in the data transfer."},
      {-28, "COMMAND_RESPONSE_ERROR", "Invalid command response received from SmartBits."},
      {-27, "SOCKET_TIMEOUT", "Timeout to the socket connection for an Ethernet Link (PC to SMB.)"},
      {-26, "SOCKET_FAILED", "Error in the socket connection for an Ethernet Link (PC to SMB.)"},
      {-25, "ERROR_SMARTCARD_INIT_FAILED", "Unable to initialize card."},
      {-22, "DEVICE_NOT_READY", "Current use: Token Ring is down."},
      {-15, "UNSUPPORTED_INTERLEAVE", "Not currently implemented."},
      {-1, "UNSPECIFIED ERROR", "An error occurred that has no more specific code."},
      {-99, "UNDOCUMENTED LIBRARY ERROR", "An unknown error occurred."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(phylab::smb_error_row(row.code).name, row.name);
    EXPECT_EQ(phylab::smb_error_row(row.code).description, row.description);
  }
}

// Every code must be negative and appear once, and every row must have a name and a description.
// insert returning false marks a duplicate.
TEST(SmbErrorTable, EveryCodeOnceAndDescribed) {
  std::set<int32_t> codes;
  for (const auto& row : phylab::smb_error_table()) {
    EXPECT_LT(row.code, 0);
    EXPECT_TRUE(codes.insert(row.code).second) << "duplicate " << row.code;
    EXPECT_FALSE(row.name.empty()) << row.code;
    EXPECT_FALSE(row.description.empty()) << row.code;
  }
}

// XDG_DATA_HOME is followed only when it is absolute. A relative or missing value falls back to
// HOME/.local/share, and phylab is appended in both cases.
TEST(SmbDataFolder, FollowsXdgDataHomeOnlyWhenAbsolute) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";

  setenv("HOME", "/home/bench", 1);
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(phylab::phylab_data_folder(), fs::path("/srv/data/phylab"));
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(phylab::phylab_data_folder(), fs::path("/home/bench/.local/share/phylab"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(phylab::phylab_data_folder(), fs::path("/home/bench/.local/share/phylab"));

  // If XDG_DATA_HOME was unset at the start it is already unset again here; HOME is restored, or
  // removed if it was unset.
  if (old_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
