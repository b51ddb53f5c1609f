/*
 * Checks the binding that loads the chassis library: how its path is chosen, how a failed load is
 * reported, and that an unusable binding answers -1 to every call. A binding comes either from
 * load, which opens a shared library and accepts it only if every call is present, or from a table
 * of function pointers such as the fake's. Tests probe it directly through
 * expect_every_call_refused, or through SmbChassis and SmbControlLog to see the refusals written
 * to the log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_smartbits.h"
#include "chassis/smb_chassis.h"
#include "chassis/smartbits_library.h"
#include "chassis/chassis_call_log.h"

namespace fs = std::filesystem;
using phylab::SmartBitsLibrary;

namespace {

// Every call of an unusable binding answers -1 and touches nothing.
void expect_every_call_refused(const SmartBitsLibrary& lib) {
  // These outputs and arrays exist only so each call gets valid pointers; nothing checks them
  // afterwards.
  uint16_t a = 0, b = 0;
  int32_t counters[18] = {};
  int32_t pattern[1] = {0};
  // Each of the 17 calls is tried once, and an unusable binding must answer -1 to every one of
  // them.
  EXPECT_EQ(lib.NSSocketLink("127.0.0.1", 16385, 0), -1);
  EXPECT_EQ(lib.NSUnLink(), -1);
  EXPECT_EQ(lib.HTSlotOwnership(0, 0), -1);
  EXPECT_EQ(lib.HTSlotReserve(0, 0), -1);
  EXPECT_EQ(lib.ETGetController(), -1);
  EXPECT_EQ(lib.NSSetPortMappingMode(1), -1);
  EXPECT_EQ(lib.HTFindMIIAddress(&a, &b, 0, 0, 0), -1);
  EXPECT_EQ(lib.HTReadMII(0, 0, &a, 0, 0, 0), -1);
  EXPECT_EQ(lib.HTWriteMII(0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(lib.HTTransmitMode(0, 0, 0, 0), -1);
  EXPECT_EQ(lib.HTBurstCount(1, 0, 0, 0), -1);
  EXPECT_EQ(lib.HTFillPattern(1, pattern, 0, 0, 0), -1);
  EXPECT_EQ(lib.HTDataLength(64, 0, 0, 0), -1);
  EXPECT_EQ(lib.NSDelay(0), -1);
  EXPECT_EQ(lib.HTRun(2, 0, 0, 0), -1);
  EXPECT_EQ(lib.HTGetCounters(counters, 0, 0, 0), -1);
  EXPECT_EQ(lib.HTSetCommand(0x5020, 0, 0, 0, nullptr, 0, 0, 0), -1);
}

TEST(SmartBitsLibraryPath, ExplicitThenEnvironmentThenDefault) {
  const char* old = std::getenv("PHYLAB_SMARTBITS_LIB");
  const std::string saved = old ? old : "";

  // An explicit argument wins over the variable, and the variable wins over
  // kDefaultSmartBitsLibrary. An empty variable counts as unset, which the setenv of "" checks.
  setenv("PHYLAB_SMARTBITS_LIB", "/opt/chassis/libvendor.so", 1);
  EXPECT_EQ(SmartBitsLibrary::resolve_path("/tmp/given.so"), "/tmp/given.so");
  EXPECT_EQ(SmartBitsLibrary::resolve_path(), "/opt/chassis/libvendor.so");
  setenv("PHYLAB_SMARTBITS_LIB", "", 1);
  EXPECT_EQ(SmartBitsLibrary::resolve_path(), phylab::kDefaultSmartBitsLibrary);
  unsetenv("PHYLAB_SMARTBITS_LIB");
  EXPECT_EQ(SmartBitsLibrary::resolve_path(), phylab::kDefaultSmartBitsLibrary);

  // If the variable was unset at the start, it is already unset again here, so only a saved value
  // needs putting back.
  if (old) setenv("PHYLAB_SMARTBITS_LIB", saved.c_str(), 1);
}

TEST(SmartBitsLibraryLoad, MissingFileIsAClearFailureAndEveryCallIsLogged) {
  const std::string path = "/nonexistent/phylab/libsmartbits.so";
  SmartBitsLibrary lib = SmartBitsLibrary::load(path);
  ASSERT_FALSE(lib.loaded());
  EXPECT_EQ(lib.path(), path);
  EXPECT_NE(lib.load_error().find(path), std::string::npos) << lib.load_error();
  // "No such file" is the loader's own reason, and load_error carries it next to the path and the
  // name of the variable to set.
  EXPECT_NE(lib.load_error().find("No such file"), std::string::npos) << lib.load_error();
  EXPECT_NE(lib.load_error().find("PHYLAB_SMARTBITS_LIB"), std::string::npos) << lib.load_error();
  expect_every_call_refused(lib);

  // Through the chassis layer the refusals reach the log like any failure.
  const fs::path folder = fs::path(::testing::TempDir()) / "chassis_missing_lib";
  fs::remove_all(folder);
  phylab::SmbControlLog log(folder);
  phylab::PhySelections selections;
  phylab::SmbChassis chassis(lib, log, selections);
  // Both calls reach the refusing binding, because address 1 and register 2 pass the chassis
  // checks. Each -1 is logged once, which gives the header and two identical lines.
  EXPECT_EQ(chassis.smb_link("127.0.0.1"), -1);
  EXPECT_EQ(chassis.smb_read_mii(1, 2), -1);
  std::ifstream in(log.file_path());
  std::stringstream text;
  text << in.rdbuf();
  const std::string line = "Number: -1, Name: UNSPECIFIED ERROR, Descr.: An error occurred that has no more specific code.\n";
  EXPECT_EQ(text.str(), "--- Errors --------------------------------\n" + line + line);
  fs::remove_all(folder);
}

// The failure says where the library was looked for: at the path given, or
// on the loader's search path for a bare name.
TEST(SmartBitsLibraryLoad, TheFailureSaysWhereItLooked) {
  struct Case {
    const char* path;
    const char* looked;
  };
  // An absolute path is reported as the place it was looked for. A bare name is left to the
  // dynamic loader, so the text names its search path and the LD_LIBRARY_PATH value.
  for (const Case c : {Case{"/nonexistent/phylab/libsmartbits.so", "at /nonexistent/phylab/libsmartbits.so"},
                       Case{"libphylab-no-such-chassis.so", "on the loader's search path (LD_LIBRARY_PATH: "}}) {
    SmartBitsLibrary lib = SmartBitsLibrary::load(c.path);
    ASSERT_FALSE(lib.loaded()) << c.path;
    EXPECT_EQ(lib.where_looked().rfind(c.looked, 0), 0U) << lib.where_looked();
    EXPECT_NE(lib.load_error().find("looked for " + lib.where_looked()), std::string::npos) << lib.load_error();
  }
}

TEST(SmartBitsLibraryLoad, LibraryLackingCallsIsRefusedWhole) {
  SmartBitsLibrary lib = SmartBitsLibrary::load(PARTIAL_SMARTBITS_LIB);
  ASSERT_FALSE(lib.loaded());
  const std::string& error = lib.load_error();
  EXPECT_NE(error.find(PARTIAL_SMARTBITS_LIB), std::string::npos) << error;
  // The error lists the calls the library lacks and leaves out the ones it exports, so
  // NSSocketLink must not appear.
  EXPECT_NE(error.find("HTReadMII"), std::string::npos) << error;
  EXPECT_NE(error.find("HTSetCommand"), std::string::npos) << error;
  EXPECT_EQ(error.find("NSSocketLink"), std::string::npos) << error;
  // Even the calls it does export are not used (they would answer 7).
  expect_every_call_refused(lib);
}

TEST(SmartBitsLibraryTable, EmptyEntriesAnswerLikeAnAbsentLibrary) {
  // A default SmartBitsCalls has every entry empty, and it must behave like a library that failed
  // to load.
  expect_every_call_refused(SmartBitsLibrary(phylab::SmartBitsCalls{}));

  SmartBitsLibrary lib(phylab::test::reset_fake_chassis());
  EXPECT_TRUE(lib.loaded());
  EXPECT_EQ(lib.NSSocketLink("10.0.0.5", 16385, 0), 0);
  // The fake's table leaves HTRun empty, so that one call gives -1 while the filled entries still
  // work.
  EXPECT_EQ(lib.HTRun(2, 0, 0, 0), -1);  // the fake has no generator
  // Moving hands the table to moved, and the source is left answering -1 like an empty binding.
  SmartBitsLibrary moved = std::move(lib);
  EXPECT_EQ(moved.NSUnLink(), 0);
  EXPECT_EQ(lib.NSUnLink(), -1);  // NOLINT(bugprone-use-after-move): a moved-from binding is inert
}

}  // namespace
