// The window program's command line.
#include <gtest/gtest.h>

#include "app/program_options.h"

using phylab::app::parse_program_options;
using phylab::app::ProgramOptions;

// Values are accepted both as a separate word and after an equals sign.
TEST(AppProgramOptions, AcceptedCommandLines) {
  ProgramOptions o = parse_program_options({"--port", "/dev/ttyUSB3", "--smartbits-lib=/opt/lib/chassis.so"});
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_FALSE(o.sim);
  EXPECT_EQ(o.port, "/dev/ttyUSB3");
  EXPECT_EQ(o.smartbits_lib, "/opt/lib/chassis.so");

  // Bench options are accepted only after --sim, a value of 0 is accepted for the number of USB
  // devices, and --port is still read as a program option after them.
  o = parse_program_options({"--screenshot-dir", "shots", "--sim", "--usb-devices", "0", "--chassis-slot=2",
                             "--port", "/dev/ttyACM0"});
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_TRUE(o.sim);
  EXPECT_EQ(o.screenshot_dir, "shots");
  EXPECT_EQ(o.bench.usb_devices, 0);
  EXPECT_EQ(o.bench.chassis_slot, 2);
  EXPECT_EQ(o.port, "/dev/ttyACM0") << "program options may follow the bench's";
}

// Each bad command line must come back with ok false and an error containing the given text,
// usually the name of the option at fault.
TEST(AppProgramOptions, BadCommandLinesNameTheOption) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error_names;
  };
  const Case cases[] = {
      {"unknown", {"--colour", "red"}, "--colour"},
      {"missing value", {"--port"}, "--port"},
      {"empty value", {"--port="}, "--port"},
      {"bench option without --sim", {"--usb-devices", "2"}, "after --sim"},
      {"bad bench value", {"--sim", "--chassis-slot", "9"}, "--chassis-slot"},
      {"sim twice", {"--sim", "--sim"}, "--sim"},
      {"value that is an option", {"--port", "--screenshot-dir", "x"}, "--port needs a value (DEVICE), got the option '--screenshot-dir'"},
      {"bench value that is an option", {"--sim", "--serial-link", "--port", "/dev/x"}, "--serial-link needs a value"},
      {"a word", {"--sim", "now"}, "unexpected argument 'now'"},
      {"options after --", {"--sim", "--", "--version"}, "unexpected argument '--version'"},
      // "--" ends the options before --sim is looked for: no bench starts.
      {"--sim after --", {"--", "--sim"}, "unexpected argument '--sim'"},
      {"--sim after -- and an option", {"--port", "/dev/x", "--", "--sim", "--seed", "7"}, "unexpected argument '--sim'"},
  };
  // A substring search keeps each case independent of the exact wording, except for the cases that
  // spell out a whole phrase.
  for (const Case& c : cases) {
    const ProgramOptions o = parse_program_options(c.args);
    EXPECT_FALSE(o.ok) << c.name;
    // The failure message prints the full error text so a wording change is easy to see.
    EXPECT_NE(o.error.find(c.error_names), std::string::npos) << c.name << ": " << o.error;
  }
}
