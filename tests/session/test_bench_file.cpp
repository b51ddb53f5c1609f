// The bench file: what it reads, and what it refuses with the file and line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "session/bench_file.h"
#include "temp_folder.h"

namespace {

using phylab::BenchFile;
using phylab::NamedBench;

// Both CR LF and LF end lines. Lines starting with # or ; and blank lines are skipped, and blanks
// around keys and values are cut. Only the first = splits a line, so description keeps its later
// =. line is the section header's line, 4 after the two comments and the blank line.
TEST(BenchFile, ReadsEveryKeyCommentsAndLineEnds) {
  const BenchFile file = phylab::parse_bench_file(
      "# the lab's benches\r\n"
      "; another comment\n"
      "\n"
      "[chamber-2]\r\n"
      "  port = rfc2217://lab-pi-7:4001  \r\n"
      "chassis=10.0.0.9:16385\n"
      "slot = 2\n"
      "chassis_library = /opt/smb/libsmartbits.so\n"
      "description = DUT rev B = the chamber's\n"
      "[desk.1]\n"
      "port = /dev/ttyUSB1",  // no line end at the end
      "/etc/benches.ini");
  ASSERT_TRUE(file.ok()) << file.error;
  ASSERT_EQ(file.benches.size(), 2u);
  const NamedBench& chamber = file.benches[0];
  EXPECT_EQ(chamber.name, "chamber-2");
  EXPECT_EQ(chamber.port, "rfc2217://lab-pi-7:4001");
  EXPECT_EQ(chamber.chassis, "10.0.0.9:16385");
  EXPECT_EQ(chamber.slot, 2);
  EXPECT_EQ(chamber.chassis_library, "/opt/smb/libsmartbits.so");
  EXPECT_EQ(chamber.description, "DUT rev B = the chamber's");
  EXPECT_EQ(chamber.line, 4);
  // find needs the whole name, so "desk" does not match "desk.1".
  const NamedBench* desk = file.find("desk.1");
  ASSERT_NE(desk, nullptr);
  EXPECT_EQ(desk->port, "/dev/ttyUSB1");
  EXPECT_TRUE(desk->chassis.empty());
  EXPECT_EQ(desk->slot, 0);
  EXPECT_EQ(file.find("desk"), nullptr);
  // Names are joined with ", " in file order.
  EXPECT_EQ(file.names(), "chamber-2, desk.1");
  EXPECT_EQ(file.unknown_bench_error("desk"), "no bench 'desk' in /etc/benches.ini (benches: chamber-2, desk.1)");
}

// Any refusal leaves no benches. Checks that need a whole bench, such as a missing port or a slot
// without a chassis, report the section header's line, even when the bench is the last one.
TEST(BenchFile, RefusesWithFileAndLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // the whole message after "b.ini:"
  };
  const Case cases[] = {
      {"unknown key", "[a]\nport = /dev/x\nbaud = 9600\n", "3: unknown key 'baud' (keys: port, chassis, slot, chassis_library, description)"},
      {"missing port", "[a]\nchassis = 10.0.0.9\n[b]\nport = /dev/x\n", "1: bench 'a' has no port (port = DEVICE or rfc2217://HOST:PORT)"},
      {"missing port in the last bench", "[a]\nport = /dev/x\n\n[b]\ndescription = spare\n", "4: bench 'b' has no port (port = DEVICE or rfc2217://HOST:PORT)"},
      {"empty port", "[a]\nport =\n", "2: port is empty"},
      {"slot out of range", "[a]\nport = /dev/x\nchassis = 10.0.0.9\nslot = 5\n", "4: slot: expected a slot from 1 to 4, got '5'"},
      {"slot not a number", "[a]\nport = /dev/x\nchassis = 10.0.0.9\nslot = two\n", "4: slot: expected a slot from 1 to 4, got 'two'"},
      {"slot without chassis", "[a]\nport = /dev/x\nslot = 2\n", "1: bench 'a' gives a slot but no chassis"},
      {"bad chassis", "[a]\nport = /dev/x\nchassis = lab-chassis\n", "3: chassis: expected IP[:PORT], such as 10.0.0.9 or 127.0.0.1:16385, got 'lab-chassis'"},
      {"bad chassis port", "[a]\nport = /dev/x\nchassis = 10.0.0.9:70000\n", "3: chassis: expected IP[:PORT], such as 10.0.0.9 or 127.0.0.1:16385, got '10.0.0.9:70000'"},
      {"duplicate section", "[a]\nport = /dev/x\n[b]\nport = /dev/y\n[a]\nport = /dev/z\n", "5: bench 'a' again (first at line 1)"},
      {"key twice", "[a]\nport = /dev/x\nport = /dev/y\n", "3: 'port' given twice for bench 'a'"},
      {"key before a section", "port = /dev/x\n[a]\n", "1: 'port' before the first [BENCH]"},
      {"line without =", "[a]\nport /dev/x\n", "2: expected KEY = VALUE or [BENCH], got 'port /dev/x'"},
      {"unclosed section", "[a\nport = /dev/x\n", "1: a section is [NAME], got '[a'"},
      {"name with a blank", "[my bench]\nport = /dev/x\n", "1: a bench's name is letters, digits, '.', '_' and '-', got 'my bench'"},
      {"empty name", "[]\nport = /dev/x\n", "1: a bench's name is letters, digits, '.', '_' and '-', got ''"},
  };
  for (const Case& c : cases) {
    const BenchFile file = phylab::parse_bench_file(c.text, "b.ini");
    EXPECT_FALSE(file.ok()) << c.name;
    EXPECT_EQ(file.error, std::string("b.ini:") + c.error) << c.name;
    EXPECT_TRUE(file.benches.empty()) << c.name;
  }
}

// A missing file is no error but has exists false, and the unknown-bench message names the path it
// looked for. A directory is refused.
TEST(BenchFile, MissingFileHasNoBenchesAndAFolderIsRefused) {
  phylab::testing::TempFolder folder;
  const BenchFile missing = phylab::read_bench_file(folder.path() / "benches.ini");
  EXPECT_TRUE(missing.ok());
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.unknown_bench_error("x"), "no bench 'x': there is no bench file " + folder.name("benches.ini"));

  const BenchFile folder_file = phylab::read_bench_file(folder.path());
  EXPECT_FALSE(folder_file.ok());
  EXPECT_EQ(folder_file.error, "the bench file '" + folder.path().string() + "' is a directory");

  folder.write("benches.ini", "[a]\nport = /dev/x\n");
  const BenchFile read = phylab::read_bench_file(folder.path() / "benches.ini");
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.names(), "a");
}

// The path comes from kBenchFileEnv when it is set and non-empty. Otherwise it comes from
// XDG_CONFIG_HOME if that is absolute, else from HOME/.config; both end in phylab/benches.ini. An
// empty or relative value falls through to the next choice.
TEST(BenchFile, PathFromTheEnvironment) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  Saved saved[] = {{phylab::kBenchFileEnv, {}}, {"XDG_CONFIG_HOME", {}}, {"HOME", {}}};
  for (Saved& s : saved) {
    if (const char* v = std::getenv(s.name)) s.value = v;
  }
  struct Case {
    const char* bench_file;
    const char* xdg;
    const char* home;
    const char* path;
  };
  for (const Case c : {Case{"/lab/benches.ini", "/cfg", "/home/eng", "/lab/benches.ini"},
                       Case{nullptr, "/cfg", "/home/eng", "/cfg/phylab/benches.ini"},
                       Case{"", "relative", "/home/eng", "/home/eng/.config/phylab/benches.ini"},
                       Case{nullptr, nullptr, "/home/eng", "/home/eng/.config/phylab/benches.ini"}}) {
    // A null value unsets the variable, so a case can test an absent variable apart from an empty
    // one.
    auto put = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
    put(phylab::kBenchFileEnv, c.bench_file);
    put("XDG_CONFIG_HOME", c.xdg);
    put("HOME", c.home);
    EXPECT_EQ(phylab::bench_file_path().string(), c.path);
  }
  for (const Saved& s : saved) s.value ? ::setenv(s.name, s.value->c_str(), 1) : ::unsetenv(s.name);
}

}  // namespace
