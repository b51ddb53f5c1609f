// Script runs against the fake board and chassis: the shell lines and the
// output file, byte for byte.
#include <gtest/gtest.h>

#include "script/output_line.h"
#include "script_fixture.h"

using namespace phylab;
using namespace phylab::testing;

using Lines = std::vector<std::string>;

// How a line is prepared: case, comments, tabs, blanks and line ends.
TEST_F(ScriptEngineTest, LinePreparation) {
  struct Case {
    const char* name;
    std::string script;
    Lines shell;
  };
  const Case cases[] = {
      {"upper-case command", "RD 1\r\n", {"<RD 1> = 1234"}},
      {"comment after a command", "rd 1 // note\r\n//rd 1\r\n   // x\r\n", {"<rd 1> = 1234"}},
      {"leading tab keeps a blank", "\trd 1\r\n", {"< rd 1> = 1234"}},
      {"two blanks kept in the quote", "rd  1\r\n", {"<rd  1> = 1234"}},
      {"tabs-only line and no final line end", "\t\t\r\nrd 1", {"<rd 1> = 1234"}},
      {"lone CR ends a line", "rd 1\rrt 2\r", {"<rd 1> = 1234", "<rt 2> = 22"}},
      {"LF alone stays inside the line", "rd 1\nrd 1\n",
       {"Script Error: <rd 1\\nrd 1\\n>",
        "Note: " + temp.name("s.txt") + " has LF line ends; a script line ends at CR LF or CR, so its lines ran "
        "together. Run it with: phylab-cli run --lf " + temp.name("s.txt")}},
      {"terminal escapes shown escaped", "\x1b]0;pwned\x07" "foo\x1b[2J 1\r\n",
       {"Script Error: <\\x1B]0;pwned\\x07foo\\x1B[2J 1>"}},
      {"unknown command", "foo 1\r\n", {"Script Error: <foo 1>"}},
      {"command without argument", "rd\r\n", {"Script Error: <rd>"}},
      {"nine hex digits", "rf 123456789\r\n", {"Script Error: <rf 123456789>"}},
      {"five arguments", "rd 1 2 3 4 5\r\n", {"Script Error: <rd 1 2 3 4 5>"}},
      {"rd register beyond 16 bits", "rd 10001\r\n", {"Script Error: <rd 10001>"}},
      {"lone runscript word does nothing", "runscript\r\nrd 1\r\n", {"<rd 1> = 1234"}},
  };
  for (const Case& c : cases) {
    shell.lines.clear();
    // Registers are set again before each case. The fixture selects the chassis path at MII
    // address 1, so rd 1 reads the fake port's register 1, while rt 2 reads TS register 2 on the
    // board.
    mii(1) = 0x1234;
    ts(2) = 0x22;
    // Each case overwrites s.txt and runs it with no output file, so only shell lines are
    // compared; run_script_file puts no RunScript heading on the shell.
    engine.run_script_file(temp.write("s.txt", c.script), "", false);
    EXPECT_EQ(shell.lines, c.shell) << c.name;
  }
}

TEST_F(ScriptEngineTest, ResultsGoToShellAndOutputFileAsTheCommandTableSays) {
  mii(1) = 0x8001;                  // the chassis path renders 16 bits
  device.fpga[0x40] = 0xABCD1234u;  // rf
  dut(2) = 0x0141;
  ts(2) = 0x0022;
  // set_core_ts 5 gives no PHY address of its own: the TS then answers at
  // address 0, which is the DUT's, so rtm shows the selector is passed on.
  const std::string script =
      "rd 1\r\nrf 40\r\nrt 2\r\nrdm 2\r\nset_core_ts 5\r\nrtm 2\r\nrdt 2\r\nrdtm 2\r\nrpid 1 2\r\n"
      "rdp 3\r\nwdp 1 2\r\n";
  const std::string out = temp.name("out.txt");
  engine.run_script_file(temp.write("s.txt", script), out, false);

  // Only rd, rf, rt and rdt reach the shell, and rdt gives one line per core. rdm, rtm, rdtm and
  // rpid write only to the file, where rdt joins both values with ";". rdp and wdp add a line to
  // neither.
  EXPECT_EQ(shell.lines, (Lines{"<rd 1> = 8001", "<rf 40> = ABCD1234", "<rt 2> = 22", "<rdt 2> = 141",
                                "<rdt 2> = 22"}));
  // All five shell lines are put into history.
  EXPECT_EQ(shell.history, std::vector<bool>(5, true));
  EXPECT_EQ(read_file(out),
            "<rd 1> = 8001\r\n<rf 40> = ABCD1234\r\n<rt 2> = 22\r\n<rdm 2> = 141\r\n<rtm 2> = 141\r\n"
            "<rdt 2> = 141;22\r\n<rdtm 2> = 141;141\r\n<rpid 1 2> = 141\r\n");
  // Only rd used the chassis, with one read at MII address 1, register 1; every other command went
  // to the board.
  EXPECT_EQ(fake_mii_port().calls, (Lines{"read 1 1"}));
}

// Typed hex in a script: "0x4" is 4; a word that is not wholly a hex number,
// or a "0x" word where a decimal number belongs, is a Script Error and
// nothing is read or written.
TEST_F(ScriptEngineTest, TypedHexIsReadWholeOrRefusedWithAScriptError) {
  struct Case {
    const char* line;
    Lines mii_calls;  // empty: refused
  };
  // Calls are logged as read or write, then MII address and register in decimal, so "rd 0x10"
  // shows as "read 1 16"; "1e1" is hex 0x1E1, not a decimal exponent.
  const Case cases[] = {
      {"wd 0x4 0x1E1", {"write 1 4"}},
      {"wd 0X4 1e1", {"write 1 4"}},
      {"rd 0x10", {"read 1 16"}},
      {"wbd 0x4 0xFF00 0x12", {}},  // the board's path, checked below
      {"wd 0x4 zz", {}},
      {"wd zz 1E1", {}},
      {"wd 0x 1", {}},
      {"rd 12G4", {}},
      {"rd 0x10000", {}},
  };
  for (const Case& c : cases) {
    shell.lines.clear();
    fake_mii_port().calls.clear();
    // Register 0 holds 0x1140 before each case and is checked after it, so a refused word that
    // fell through as 0 and reached a write would show there.
    mii(0) = 0x1140;
    mii(4) = 0;
    mii(0x10) = 0x0015;
    dut(4) = 0x1234;
    engine.run_script_file(temp.write("s.txt", std::string(c.line) + "\r\n"), "", false);
    EXPECT_EQ(fake_mii_port().calls, c.mii_calls) << c.line;
    EXPECT_EQ(mii(0), 0x1140) << c.line << ": BMCR written";
    // wbd takes the board path: (0x1234 & 0xFF00) | 0x12 = 0x1212 lands in DUT register 4, with no
    // shell line and no chassis call.
    if (std::string(c.line).rfind("wbd", 0) == 0) {
      EXPECT_EQ(dut(4), 0x1212) << c.line;
      EXPECT_TRUE(shell.lines.empty()) << c.line;
    } else if (c.mii_calls.empty()) {
      // Every refused line gives exactly one Script Error quoting the line.
      EXPECT_EQ(shell.lines, Lines{"Script Error: <" + std::string(c.line) + ">"});
    }
  }
  fake_mii_port().calls.clear();
  // A whole run of the first case plus a read-back leaves 0x1E1 in the fake port's register 4.
  engine.run_script_file(temp.write("s.txt", "wd 0x4 0x1E1\r\nrd 0x4\r\n"), "", false);
  EXPECT_EQ(mii(4), 0x1E1);

  // A count, a delay or a selector is decimal: "0x" there is refused, not read as 0.
  for (const char* line : {"delay 0x10", "loop 0x3", "set_core_dut 0x1", "rburst 10 0x3", "rpid 0x1 2",
                           "wpid 0x1 7 77"}) {
    shell.lines.clear();
    // Frames are cleared so that any board traffic sent by a refused line would show.
    device.frames.clear();
    engine.run_script_file(temp.write("s.txt", std::string(line) + "\r\n"), "", false);
    EXPECT_EQ(shell.lines, Lines{"Script Error: <" + std::string(line) + ">"}) << line;
    EXPECT_TRUE(device.frames.empty()) << line;
  }
}

TEST_F(ScriptEngineTest, RdAndWdTakeTheBoardWhenNoChassisPathIsSet) {
  // With the chassis path off, rd and wd take the board's DUT at PHY address 0, and the fake MII
  // port sees no call.
  selections.smartbits_path = false;
  dut(2) = 0x0141;
  engine.run_script_file(temp.write("s.txt", "rd 2\r\nwd 4 1e1\r\n"), "", false);
  EXPECT_EQ(shell.lines, (Lines{"<rd 2> = 141"}));
  EXPECT_EQ(dut(4), 0x1E1);
  EXPECT_TRUE(fake_mii_port().calls.empty());
}

TEST_F(ScriptEngineTest, WritesReachTheirTargets) {
  dut(4) = 0x1234;
  ts(4) = 0x00F0;
  device.fpga[0x41] = 0xFF;
  const std::string script =
      "wd 4 ABCD\r\nwf 40 5\r\nwt 5 7\r\nwdt 6 9\r\nwbd 4 FF00 0012\r\nwbt1 4 000F 0003\r\nwbf 41 F0 1\r\n"
      "wpid 1 7 77\r\nusbnum 2\r\nwd 4 10000\r\nwbx 1 2 3\r\n";
  engine.run_script_file(temp.write("s.txt", script), "", false);
  // wd goes through the chassis selected in the fixture, so it lands in the fake port's register
  // 4, and dut(4) is left to the wbd line.
  EXPECT_EQ(mii(4), 0xABCD);
  EXPECT_EQ(device.fpga[0x40], 5u);
  EXPECT_EQ(ts(5), 7);
  EXPECT_EQ(dut(6), 9);
  // wdt writes the same value to both cores.
  EXPECT_EQ(ts(6), 9);
  // Read-modify-write keeps the old bits under the mask and ORs in the value: (0x1234 & 0xFF00) |
  // 0x0012 = 0x1212.
  EXPECT_EQ(dut(4), 0x1212);
  // (0x00F0 & 0x000F) | 0x0003 = 0x0003, and for the FPGA register (0xFF & 0xF0) | 0x1 = 0xF1.
  EXPECT_EQ(ts(4), 0x0003);
  EXPECT_EQ(device.fpga[0x41], 0xF1u);
  EXPECT_EQ(dut(7), 0x77);
  EXPECT_EQ(usb.usb_device_index, 1);
  // Only the value beyond 16 bits and the unknown command are errors; every line before them ran.
  EXPECT_EQ(shell.lines, (Lines{"Script Error: <wd 4 10000>", "Script Error: <wbx 1 2 3>"}));
}

TEST_F(ScriptEngineTest, ReadModifyWriteWithoutAReplyWritesNothing) {
  dut(4) = 0x3100;  // auto-negotiation, speed and duplex: a blind write would clear them
  ts(4) = 0x3100;
  device.fpga[0x41] = 0xFF;
  // Every read is answered with no bytes, so each read-modify-write must stop before its write.
  device.reply_override = [](uint32_t) { return Bytes{}; };  // the board never answers a read
  const std::string script = "wbd 4 FF00 0012\r\nwbt 4 000F 0003\r\nwbf 41 F0 1\r\n";
  engine.run_script_file(temp.write("s.txt", script), "", false);
  // No recorded MDIO transaction may be a write, so the registers keep 0x3100.
  for (const auto& t : device.mdio) EXPECT_FALSE(t.write) << "MDIO write to register " << t.reg;
  EXPECT_EQ(dut(4), 0x3100);
  EXPECT_EQ(ts(4), 0x3100);
  EXPECT_EQ(device.fpga[0x41], 0xFFu);
  // Each refused write reports itself with one Script Error naming the failed read.
  EXPECT_EQ(shell.lines, (Lines{"Script Error: <wbd 4 FF00 0012: the read failed, nothing was written>",
                                "Script Error: <wbt 4 000F 0003: the read failed, nothing was written>",
                                "Script Error: <wbf 41 F0 1: the read failed, nothing was written>"}));
}

// A read that failed keeps its result line as the command table writes it,
// and a script error after it names the failed access, in the output file as
// on the shell: a results file read later tells a lost value from a register.
TEST_F(ScriptEngineTest, AFailedReadIsFollowedByAScriptErrorNamingIt) {
  dut(2) = 0x141;
  ts(2) = 0x22;
  device.reply_override = [](uint32_t) { return Bytes{}; };  // the board never answers a read
  fake_mii_port().refuse_reads = true;
  const std::string out = temp.name("out.txt");
  // The chassis refuses reads too, so all four commands fail, and rdt fails on both cores.
  engine.run_script_file(temp.write("s.txt", "rt 2\r\nrf 40\r\nrdt 2\r\nrd 1\r\n"), out, false);
  const std::string lost = ", the value is not the register's>";
  // A failed read still writes its result line, 0 from the board and FFFF through the chassis. An
  // error naming the target and register follows it, and rdt gives one error per core.
  EXPECT_EQ(read_file(out), "<rt 2> = 0\r\nScript Error: <rt 2: the read of TS register 2 failed" + lost + "\r\n"
                            "<rf 40> = 0\r\nScript Error: <rf 40: the read of FPGA register 40 failed" + lost + "\r\n"
                            "<rdt 2> = 0;0\r\nScript Error: <rdt 2: the read of DUT register 2 failed" + lost + "\r\n"
                            "Script Error: <rdt 2: the read of TS register 2 failed" + lost + "\r\n"
                            "<rd 1> = FFFF\r\nScript Error: <rd 1: the read of register 1 through the chassis failed" +
                                lost + "\r\n");
  // Five errors: rt, rf, two for rdt, and rd.
  EXPECT_EQ(engine.error_count(), 5);

  // Reads that worked add nothing.
  device.reply_override = nullptr;
  fake_mii_port().refuse_reads = false;
  // The same s.txt runs again and the output file is emptied first, so only the new lines remain.
  engine.run_script_file(temp.name("s.txt"), out, false);
  // rf 40 now reads 0 as a value that worked, so no error line follows it.
  EXPECT_EQ(read_file(out), "<rt 2> = 22\r\n<rf 40> = 0\r\n<rdt 2> = 141;22\r\n<rd 1> = 0\r\n");
}

TEST_F(ScriptEngineTest, EchoWritesOnlyWithAnOutputFile) {
  const std::string script = temp.write("s.txt", "echo hello  world\r\nECHO\r\necho\r\n");
  // Without an output file, echo puts nothing on the shell.
  engine.run_script_file(script, "", false);
  EXPECT_TRUE(shell.lines.empty());

  const std::string out = temp.name("out.txt");
  engine.run_script_file(script, out, false);
  // With one, each echo reaches the shell, a bare echo as an empty line and the double blank kept;
  // the file takes only the echo that has text.
  EXPECT_EQ(shell.lines, (Lines{"hello  world", "", ""}));
  EXPECT_EQ(read_file(out), "hello  world\r\n");
}

TEST_F(ScriptEngineTest, DelayWaitsOnTheClockWithEventsProcessed) {
  const uint32_t start = clock.now_ms();
  // The delay is decimal, so "1e3" means 1000 ms, and the virtual clock moves exactly that far.
  engine.run_script_file(temp.write("s.txt", "delay 1e3\r\n"), "", false);
  EXPECT_EQ(clock.now_ms() - start, 1000u);
  // Events are processed more than once during the wait, not only at its end.
  EXPECT_GT(clock.events_processed, 1u);

  engine.run_script_file(temp.write("s.txt", "delay 1.5\r\n"), "", false);
  EXPECT_EQ(shell.lines, (Lines{"Script Error: <delay 1.5>"}));
  // "1.5" is refused and the clock does not move.
  EXPECT_EQ(clock.now_ms() - start, 1000u);
}

TEST_F(ScriptEngineTest, StopCutsALongDelayAndEndsTheRun) {
  clock.on_events = [&] { engine.request_stop(); };  // first runs inside the delay
  const uint32_t start = clock.now_ms();
  // run_script, unlike run_script_file, first puts a RunScript heading line on the shell.
  engine.run_script(temp.write("s.txt", "delay 20000\r\nrd 1\r\n"), "");
  // The 20000 ms delay ends within 200 ms of virtual time.
  EXPECT_LT(clock.now_ms() - start, 200u);
  // The heading is the only line, so rd 1 never ran.
  EXPECT_EQ(shell.lines, (Lines{"RunScript \"" + temp.name("s.txt") + "\""}));
  EXPECT_FALSE(engine.is_running());
  // Once the run has ended, waits are no longer cancelled.
  EXPECT_FALSE(clock.waits_cancelled());

  // A new run lowers the flag again.
  clock.on_events = nullptr;
  engine.run_script(temp.write("s.txt", "rd 1\r\n"), "");
  // rd 1 reads 0, because fake_mii_calls emptied the port's register map and nothing set register
  // 1.
  EXPECT_EQ(shell.lines.back(), "<rd 1> = 0");
}

// A poll's long interval and a burst that gets no USB data are cut short as
// well; a burst cut short writes no values it never read.  Once the run has
// ended, waits are no longer cut.
TEST_F(ScriptEngineTest, StopCutsPollWaitsAndBurstsToo) {
  dut(5) = 0;
  usb_driver.reply = nullptr;  // the USB device never answers: each chunk of 1000 values waits 1 s
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"poll with a 20 s interval", "polld 5 1 20000 100000"},
      {"burst of a million values", "rburst 0 1000000"},
  };
  const std::string out = temp.name("out.txt");
  for (const Case& c : cases) {
    int events = 0;
    // Stop is asked only at the first events call, so a later wait that ignored it would run its
    // full length.
    clock.on_events = [&] {
      if (++events == 1) engine.request_stop();
    };
    const uint32_t start = clock.now_ms();
    engine.run_script(temp.write("s.txt", c.line + "\r\nrd 1\r\n"), out);
    // The bound sits just above one 1 s USB chunk wait, far below the 20 s interval or a million
    // values.
    EXPECT_LT(clock.now_ms() - start, 1200u) << c.name;
    // Neither the next line nor a burst header reached the file.
    EXPECT_EQ(read_file(out).find("<rd 1>"), std::string::npos) << c.name;
    EXPECT_EQ(read_file(out).find("Burst from"), std::string::npos) << c.name;
    EXPECT_FALSE(clock.waits_cancelled()) << c.name;
  }
  clock.on_events = nullptr;
  const uint32_t start = clock.now_ms();
  // After the runs, a 500 ms wait takes its full 500 ms.
  delay_ms(clock, 500, true);
  EXPECT_EQ(clock.now_ms() - start, 500u);
}

TEST_F(ScriptEngineTest, LoopsRecordThenRunTheBody) {
  struct Case {
    const char* name;
    std::string script;
    Lines shell;
  };
  mii(1) = 1;
  // A body is recorded up to the first line holding lower-case endloop. Under loop 0 the body runs
  // once as plain lines, and the endloop line is then an unknown command. A nested loop's body
  // ends at the first endloop, leaving the second as a stray line.
  const Case cases[] = {
      {"loop 3", "loop 3\r\nrd 1\r\nendloop\r\n", Lines(3, "<rd 1> = 1")},
      {"any line holding endloop ends it", "loop 2\r\nrd 1\r\nxendloopx\r\n", Lines(2, "<rd 1> = 1")},
      {"no endloop before the end of the file", "rd 1\r\nloop 2\r\nrd 2\r\nrd 3\r\n",
       {"<rd 1> = 1", "Script Error: <loop 2 on line 2 of " + temp.name("s.txt") +
                          " has no endloop before the end of the file; its lines did not run>"}},
      {"Endloop does not end it and is named", "loop 2\r\nrd 1\r\nEndloop\r\nrd 1\r\n",
       {"Script Error: <loop 2 on line 1 of " + temp.name("s.txt") +
        " has no endloop before the end of the file; its lines did not run (line 3 does not end it: a loop ends "
        "at a line holding endloop in lower case)>"}},
      {"a stop while recording is no error", "loop 2\r\nrd 1\r\n", {}},
      {"loop 0 runs the body in place", "loop 0\r\nrd 1\r\nendloop\r\n",
       {"<rd 1> = 1", "Script Error: <endloop>"}},
      {"loop inside a body ends at the first endloop", "loop 2\r\nloop 3\r\nrd 1\r\nendloop\r\nendloop\r\n",
       {"<rd 1> = 1", "Script Error: <endloop>"}},
  };
  for (const Case& c : cases) {
    shell.lines.clear();
    // Cases named with "stop" raise the stop flag at each events call, so recording a loop with no
    // endloop ends without an error.
    const bool stop = std::string(c.name).find("stop") != std::string::npos;
    // The flag is lowered before each case so that one case's stop cannot end the next.
    engine.stop_requested = false;
    clock.on_events = [this, stop] {
      if (stop) engine.stop_requested = true;
    };
    engine.run_script_file(temp.write("s.txt", c.script), "", false);
    EXPECT_EQ(shell.lines, c.shell) << c.name;
  }
  clock.on_events = nullptr;
  // Recording a body leaves the loop file in the engine's data folder.
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "data" / kLoopFileName));
}

TEST_F(ScriptEngineTest, SelectorsAreResetInsideALoopOfADirectRun) {
  dut(2) = 0x0141;
  ts(2) = 0x0022;
  const std::string out = temp.name("out.txt");
  // After set_core_ts 5 the first rtm reads the DUT (141). Inside the loop the selectors are
  // reset, so rtm reads the TS (22), and they stay reset after the loop.
  engine.run_script_file(temp.write("s.txt", "set_core_ts 5\r\nrtm 2\r\nloop 2\r\nrtm 2\r\nendloop\r\nrtm 2\r\n"), out,
                         false);
  EXPECT_EQ(read_file(out), "<rtm 2> = 141\r\n<rtm 2> = 22\r\n<rtm 2> = 22\r\n<rtm 2> = 22\r\n");
}

TEST_F(ScriptEngineTest, BurstWritesTheAddressLineAndTheValues) {
  // Each value is four bytes, most significant first: 0,0,0,1 is 1 and 0,0,0xFF,0xFF is FFFF.
  usb_driver.reply = [](const Bytes&) { return Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}; };
  const std::string out = temp.name("out.txt");
  engine.run_script_file(temp.write("s.txt", "rburst 100 3\r\nrburst 10 0\r\n"), out, false);
  // The header line ends with a blank before CR LF, and the values go only to the file. The
  // refused count of 0 gives an error in both file and shell.
  EXPECT_EQ(read_file(out), "Burst from 100: \r\n1,0,FFFF\r\nScript Error: <rburst 10 0>\r\n");
  EXPECT_EQ(shell.lines, (Lines{"Script Error: <rburst 10 0>"}));
}

TEST_F(ScriptEngineTest, PollsReportReadingsOrTimeout) {
  dut(5) = 0;
  device.fpga[0x44] = 0x10;
  const uint32_t start = clock.now_ms();
  const std::string out = temp.name("out.txt");
  // The third word is the interval and the fourth the timeout, in ms. The first poll never meets
  // its condition and times out at 100 ms, the second is met on its first read, and the last two
  // lines are refused.
  engine.run_script_file(
      temp.write("s.txt", "polld 5 1 10 100\r\npollf 44 10 5 1000\r\npolld 5 1 1.5\r\npolld 5 1 x 100\r\n"), out,
      false);
  EXPECT_EQ(read_file(out),
            "Polling <polld 5 1 10 100> : Timeout\r\n"
            "Polling <pollf 44 10 5 1000> : 1 Readings\r\n"
            "Script Error: <polld 5 1 1.5>\r\n"
            "Script Error: <polld 5 1 x 100>\r\n");
  // The timeout is waited out in virtual time.
  EXPECT_GE(clock.now_ms() - start, 100u);

  ts(6) = 0;
  int ticks = 0;
  clock.on_events = [&] {
    // The count in the result line includes the read that met the condition.
    if (++ticks == 3) ts(6) = 0x8000;  // met on the fourth read
  };
  engine.run_script_file(temp.write("s.txt", "pollt0 6 8000 1 1000\r\n"), out, false);
  EXPECT_EQ(read_file(out), "Polling <pollt0 6 8000 1 1000> : 4 Readings\r\n");
}

TEST_F(ScriptEngineTest, PollEndsAtAStopRequest) {
  dut(5) = 0;
  clock.on_events = [&] { engine.request_stop(); };
  // A stop at the first events call makes poll_register return 1 instead of waiting out the 100000
  // ms timeout.
  EXPECT_EQ(engine.poll_register(kPollDut, 5, 1, 10, 100000, 0), 1);
}

TEST_F(ScriptEngineTest, CalledScriptsShareTheOutputAndGetTheirSelectorsBack) {
  dut(2) = 0x0141;
  ts(2) = 0x0022;
  temp.write("called.txt", "rtm 2\r\nset_core_ts 0\r\necho in called\r\n");
  const std::string out = temp.name("out.txt");
  // The run empties the file, so "stale" is gone.
  write_output_line("stale", out, false);
  // The called name is found beside the calling script.
  engine.run_script_file(temp.write("main.txt", "echo start\r\nset_core_ts 5\r\nRunScript \"called.txt\"\r\nrtm 2\r\n"),
                         out, false);
  // The called script sees the caller's selector, so its rtm reads the DUT, and it writes to the
  // same file. Its set_core_ts 0 does not reach the caller, whose last rtm still reads 141.
  EXPECT_EQ(read_file(out), "start\r\n<rtm 2> = 141\r\nin called\r\n<rtm 2> = 141\r\n");
  // nested_run is lowered once the called script returns.
  EXPECT_FALSE(engine.nested_run);
}

TEST_F(ScriptEngineTest, BadRunscriptLinesAbandonTheScript) {
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"calls itself", "runscript \"self.txt\""},
      {"called file missing", "runscript \"nowhere.txt\""},
      {"one double quote", "runscript \"self.txt"},
      {"unquoted name", "runscript self.txt"},
  };
  for (const Case& c : cases) {
    shell.lines.clear();
    // Each bad line sits before rd 1, which shows that the rest of the script was abandoned.
    const std::string self = temp.write("self.txt", c.line + "\r\nrd 1\r\n");
    engine.run_script_file(self, "", false);
    // Each of the four lines gives one Script Error quoting it and nothing more.
    EXPECT_EQ(shell.lines, (Lines{"Script Error: <" + c.line + ">"})) << c.name;
  }
}

TEST_F(ScriptEngineTest, ScriptsCallingEachOtherStopAtTheNestingLimit) {
  temp.write("a.txt", "rd 1\r\nrunscript \"b.txt\"\r\nrd 1\r\n");
  temp.write("b.txt", "runscript \"a.txt\"\r\n");
  mii(1) = 7;
  engine.run_script_file(temp.name("a.txt"), "", false);
  // a runs at depths 1, 3, ... 63; b at 64 is refused one more call.  Each
  // a then finishes its last line on the way back.
  const Lines reads(kMaxScriptNesting, "<rd 1> = 7");
  // The first half of the reads comes from each a on the way down, then the single refused call,
  // then the other half as each a finishes.
  Lines expected(reads.begin(), reads.begin() + kMaxScriptNesting / 2);
  expected.push_back("Script Error: <runscript \"a.txt\">");
  expected.insert(expected.end(), reads.begin(), reads.begin() + kMaxScriptNesting / 2);
  EXPECT_EQ(shell.lines, expected);
  // The refusal counts once; the calls above it add no errors.
  EXPECT_EQ(engine.error_count(), 1);
}

TEST_F(ScriptEngineTest, RunsThatCannotStart) {
  const std::string script = temp.write("s.txt", "rd 1\r\n");
  const std::string out = temp.name("out.txt");
  write_output_line("kept", out, false);

  // A missing script is reported on the shell and appended to the output file, which is not
  // emptied, so "kept" stays.
  engine.run_script_file(temp.name("missing.txt"), out, false);
  EXPECT_EQ(shell.lines, (Lines{"Script Error: <Script doesn't exist>"}));
  EXPECT_EQ(read_file(out), "kept\r\nScript Error: <Script doesn't exist>\r\n");

  shell.lines.clear();
  EXPECT_FALSE(engine.run_script_file(script, script, false));
  // The same file written through "/./" is also refused, so the names are compared as paths rather
  // than as text.
  EXPECT_FALSE(engine.run_script_file(script, temp.path().string() + "/./s.txt", false));
  EXPECT_EQ(shell.lines, Lines(2, "Script Error: <Script name and Output name are the same>"));
  // The script file is left untouched.
  EXPECT_EQ(read_file(script), "rd 1\r\n");

  shell.lines.clear();
  // A blank script name and a folder name are refused with no shell line.
  EXPECT_FALSE(engine.run_script("  ", out));
  EXPECT_FALSE(engine.run_script_file(temp.path().string() + "/", out, false));
  EXPECT_TRUE(shell.lines.empty());
}

TEST_F(ScriptEngineTest, OutputFileIsEmptiedPerRunUnlessAppending) {
  const std::string script = temp.write("s.txt", "echo x\r\n");
  const std::string out = temp.name("out.txt");
  engine.run_script(script, out);
  // Two runs without appending leave one line; passing true as the third argument appends.
  engine.run_script(script, out);
  EXPECT_EQ(read_file(out), "x\r\n");
  engine.run_script(script, out, true);
  EXPECT_EQ(read_file(out), "x\r\nx\r\n");

  // A folder that does not exist: the run goes on and says so once.
  shell.lines.clear();
  // For a missing folder the shell gets the heading, one error naming the path and the system's
  // reason, and then the echo, since the run goes on.
  engine.run_script(script, temp.name("no/such/out.txt"));
  EXPECT_EQ(shell.lines, (Lines{"RunScript \"" + script + "\"",
                                "Script Error: <Output file can't be written: " + temp.name("no/such/out.txt") +
                                    ": No such file or directory>",
                                "x"}));
}

TEST_F(ScriptEngineTest, RelativeNamesAreTakenFromTheWorkingFolder) {
  const auto before = std::filesystem::current_path();
  // Relative names are resolved from the current folder, so the test moves into the temp folder.
  std::filesystem::current_path(temp.path());
  temp.write("s.txt", "echo rel\r\n");
  engine.run_script_file("s.txt", "out.txt", false);
  const bool refused = !engine.run_script_file("s.txt", "s.txt", false);
  // The folder is restored before any check, so later tests start in the original working folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(read_file(temp.name("out.txt")), "rel\r\n");
  EXPECT_TRUE(refused);
}
