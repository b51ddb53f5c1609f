// The script language's commands: each line's words checked and run
// (reads, writes, bursts, polls, selectors, delays), the results written.
#include "script/script_engine.h"

#include "script/script_text.h"
#include "util/hex_text.h"

namespace phylab {

namespace {

// The script line goes between angle brackets before " = " and the value, so line "rd 2" gives
// "<rd 2> = " plus the hex text; write_read_result finds the line again by searching for "> = ".
std::string result_line(const std::string& line, const std::string& value_hex) {
  return "<" + line + "> = " + value_hex;
}

// Checked on the signed value, so a negative value fails as well as one above 0xFFFF.
bool fits_16_bits(int32_t value) { return value >= 0 && value <= 0xFFFF; }

// One-argument commands whose argument is a decimal number.
bool is_decimal_command(const std::string& cmd) {
  // These arguments pass is_hex_valid in the dispatcher but are read with decimal_value, so
  // execute_one_argument refuses a hex prefix on them.
  return cmd == "loop" || cmd == "delay" || cmd == "set_core_dut" || cmd == "set_core_ts" || cmd == "usbnum";
}

// The accesses of one script line that failed, each named for its error.
using Failed = std::vector<std::string>;

// Empty on success, otherwise one entry that write_read_result turns into its own script error.
Failed fpga_failed(bool ok, uint32_t address) {
  if (ok) return {};
  return {"FPGA register " + to_hex(static_cast<int64_t>(address))};
}

Failed phy_failed(bool ok, int16_t core, uint32_t address) {
  if (ok) return {};
  return {std::string(core == kCoreTs ? "TS" : "DUT") + " register " + to_hex(static_cast<int64_t>(address))};
}

}  // namespace

void ScriptEngine::execute_script_command(const std::vector<std::string>& words, const std::string& line,
                                             const std::string& output) {
  if (words.empty()) return;
  const std::string cmd = to_lower_ascii(words[0]);
  // echo writes what follows the first five characters ("echo hello" gives "hello"), and only when
  // an output file is named; only then does it reach the shell too.
  if (cmd == "echo") {
    if (!is_blank(output)) {
      const std::string text = line.size() > 5 ? line.substr(5) : std::string();
      write_output(text, output);
      shell_.append_to_shell(text, true);
    }
    return;
  }
  // The case is the argument count: one or two arguments must all be valid hex words, three mean
  // wpid or a bit write, four a poll, each checking its own words; any other count or a failed
  // check falls through to the script error.
  switch (words.size() - 1) {
    case 1:
      if (!is_hex_valid(words[1])) break;
      execute_one_argument(cmd, words, line, output);
      return;
    case 2:
      if (!is_hex_valid(words[1]) || !is_hex_valid(words[2])) break;
      execute_two_arguments(cmd, words, line, output);
      return;
    case 3:
      if (cmd == "wpid") {
        execute_wpid(words, line, output);
      } else {
        execute_bit_write(words, line, output);
      }
      return;
    case 4:
      execute_poll(words, line, output);
      return;
    default:
      break;
  }
  report_script_error(output, line);
}

void ScriptEngine::execute_one_argument(const std::string& cmd, const std::vector<std::string>& words,
                                           const std::string& line, const std::string& output) {
  const std::string& arg = words[1];
  // A decimal command written with a hex prefix is a script error, not a wrong number.
  if (is_decimal_command(cmd) && has_hex_prefix(arg)) return report_script_error(output, line);
  const int32_t value = hex_word_value(arg);
  const uint32_t address = static_cast<uint32_t>(value);
  if (cmd == "loop") {
    begin_loop(words, line, output);
  } else if (cmd == "delay") {
    delay_ms(layers_.clock, clamp_to_uint32(decimal_value(arg)), true);
  } else if (cmd == "set_core_dut") {
    dut_selector = clamp_to_int16(decimal_value(arg));
  } else if (cmd == "set_core_ts") {
    ts_selector = clamp_to_int16(decimal_value(arg));
  } else if (cmd == "rf") {
    const FpgaRegisterRead r = layers_.fpga.read_fpga(address, 4);
    write_read_result(result_line(line, to_hex(r.value)), output, true, fpga_failed(r.ok, address));
  } else if (cmd == "rd") {
    // rd takes only registers 0 to 0xFFFF, always shows its result in the shell, and reads through
    // the chassis or the selected core, as read_on_path_hex chooses.
    if (!fits_16_bits(value)) return report_script_error(output, line);
    bool ok = false;
    const std::string text = result_line(line, read_on_path_hex(value, &ok));
    write_read_result(text, output, true, ok ? Failed{} : Failed{"register " + to_hex(value) + " through the chassis"});
  } else if (cmd == "rdm" || cmd == "rt" || cmd == "rtm") {
    const int16_t core = cmd == "rdm" ? kCoreDut : kCoreTs;
    // rdm reads the DUT with its selector, rtm the TS with its selector, rt the TS with selector
    // 0; only rt's result goes to the shell.
    const int16_t selector = cmd == "rdm" ? dut_selector : cmd == "rtm" ? ts_selector : int16_t{0};
    bool ok = false;
    const std::string text = result_line(line, to_hex(read_phy_checked(address, core, selector, ok)));
    write_read_result(text, output, cmd == "rt", phy_failed(ok, core, address));
  } else if (cmd == "rdt" || cmd == "rdtm") {
    const bool own = cmd == "rdtm";
    bool dut_ok = false, ts_ok = false;
    // Both cores are read, DUT first; rdtm uses each core's selector, rdt selector 0.
    const std::string dut = to_hex(read_phy_checked(address, kCoreDut, own ? dut_selector : int16_t{0}, dut_ok));
    const std::string ts = to_hex(read_phy_checked(address, kCoreTs, own ? ts_selector : int16_t{0}, ts_ok));
    // Plain rdt shows each value on its own shell line; the combined "DUT;TS" line goes only to
    // the file.
    if (!own) {
      shell_.append_to_shell(result_line(line, dut), true);
      shell_.append_to_shell(result_line(line, ts), true);
    }
    Failed failed = phy_failed(dut_ok, kCoreDut, address);
    for (std::string& what : phy_failed(ts_ok, kCoreTs, address)) failed.push_back(std::move(what));
    write_read_result(result_line(line, dut + ";" + ts), output, false, failed);
  } else if (cmd == "rdp") {
    // Accepted for older scripts; does nothing.
  } else if (cmd == "usbnum") {
    const double n = decimal_value(arg);
    // Numbers 1 to 4 pick device index 0 to 3; any other number is ignored without an error.
    if (n >= 1 && n <= 4) layers_.usb.usb_device_index = clamp_to_int32(n) - 1;
  } else if (cmd == "rram") {
    layers_.board.read_fpga_ram(address);
  } else {
    report_script_error(output, line);
  }
}

void ScriptEngine::execute_two_arguments(const std::string& cmd, const std::vector<std::string>& words,
                                            const std::string& line, const std::string& output) {
  // A count or a selector is decimal: "0x10" there would read as 0.
  if ((cmd == "rburst" && has_hex_prefix(words[2])) || (cmd == "rpid" && has_hex_prefix(words[1])))
    return report_script_error(output, line);
  const int32_t a = hex_word_value(words[1]);
  const int32_t b = hex_word_value(words[2]);
  const uint32_t address = static_cast<uint32_t>(a);
  MdioAccess& mdio = layers_.mdio;
  if (cmd == "wf") {
    layers_.fpga.write_fpga_register(address, static_cast<uint32_t>(b), 4, true);
  } else if (cmd == "wd") {
    // Both register and value must fit 16 bits; the write takes the same path as rd.
    if (!fits_16_bits(a) || !fits_16_bits(b)) return report_script_error(output, line);
    write_on_path(a, b);
  } else if (cmd == "wdm") {
    mdio.write_phy_register(address, b, kCoreDut, dut_selector);
  } else if (cmd == "wt") {
    mdio.write_phy_register(address, b, kCoreTs, 0);
  } else if (cmd == "wtm") {
    mdio.write_phy_register(address, b, kCoreTs, ts_selector);
  } else if (cmd == "wdt") {
    // The same value goes to both cores with selector 0, DUT first; wdtm uses each core's
    // selector.
    mdio.write_phy_register(address, b, kCoreDut, 0);
    mdio.write_phy_register(address, b, kCoreTs, 0);
  } else if (cmd == "wdtm") {
    mdio.write_phy_register(address, b, kCoreDut, dut_selector);
    mdio.write_phy_register(address, b, kCoreTs, ts_selector);
  } else if (cmd == "wdp" || cmd == "wtp") {
    // Accepted for older scripts; does nothing.
  } else if (cmd == "wram" || cmd == "wram0") {
    layers_.board.write_fpga_ram(address, static_cast<uint32_t>(b), 0);
  } else if (cmd == "wram1") {
    layers_.board.write_fpga_ram(address, static_cast<uint32_t>(b), 1);
  } else if (cmd == "rburst") {
    const double count = decimal_value(words[2]);
    // The count must be 1 to kMaxBurstValues; the vector has one slot per value.
    if (count < 1 || count > kMaxBurstValues) return report_script_error(output, line);
    const int n = clamp_to_int32(count);
    std::vector<int32_t> values(static_cast<size_t>(n), 0);
    layers_.board.read_fpga_burst(values, address, n, 4);
    // Cut short by Stop: the values were never read, so none is written.
    if (is_blank(output) || layers_.clock.waits_cancelled()) return;
    // A header, CR LF, then the values joined by commas, e.g. three values give "Burst from
    // <address>: " CR LF "v0,v1,v2"; write_output ends the whole text as one line.
    std::string text = "Burst from " + to_hex(a) + ": \r\n";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) text += ',';
      text += to_hex(values[i]);
    }
    write_output(text, output);
  } else if (cmd == "rpid") {
    // rpid takes the selector first and the register second, always on the DUT core.
    const int16_t selector = clamp_to_int16(decimal_value(words[1]));
    bool ok = false;
    const std::string text = result_line(line, to_hex(read_phy_checked(static_cast<uint32_t>(b), kCoreDut, selector, ok)));
    write_read_result(text, output, false, phy_failed(ok, kCoreDut, static_cast<uint32_t>(b)));
  } else {
    report_script_error(output, line);
  }
}

void ScriptEngine::execute_wpid(const std::vector<std::string>& words, const std::string& line,
                                   const std::string& output) {
  // The selector is decimal, so it must be a valid word without a hex prefix; the write goes to
  // the DUT core.
  if (!is_hex_valid(words[1]) || !is_hex_valid(words[2]) || !is_hex_valid(words[3]) || has_hex_prefix(words[1])) {
    return report_script_error(output, line);
  }
  const int16_t selector = clamp_to_int16(decimal_value(words[1]));
  layers_.mdio.write_phy_register(static_cast<uint32_t>(hex_word_value(words[2])), hex_word_value(words[3]), kCoreDut,
                                  selector);
}

void ScriptEngine::execute_bit_write(const std::vector<std::string>& words, const std::string& line,
                                        const std::string& output) {
  // The dispatcher sends only four-word lines; the count is checked again so the indexes below
  // stay in range for any caller.
  if (words.size() != 4 || !is_hex_valid(words[1]) || !is_hex_valid(words[2]) || !is_hex_valid(words[3])) {
    return report_script_error(output, line);
  }
  const std::string cmd = to_lower_ascii(words[0]);
  const uint32_t address = static_cast<uint32_t>(hex_word_value(words[1]));
  const int32_t mask = hex_word_value(words[2]);
  const int32_t bits = hex_word_value(words[3]);

  // A read-modify-write whose read failed writes nothing: (0 & mask) | bits
  // would clear every bit outside `bits`.
  const std::string read_failed = line + ": the read failed, nothing was written";
  if (cmd == "wbf") {
    const FpgaRegisterRead old = layers_.fpga.read_fpga(address, 4);
    if (!old.ok) return report_script_error(output, read_failed);
    // The mask keeps old bits and `bits` sets new ones: old 0x00F3, mask 0xFF0F, bits 0x0020 give
    // 0x0003 | 0x0020 = 0x0023.
    layers_.fpga.write_fpga_register(address, static_cast<uint32_t>((old.value & mask) | bits), 4, true);
    return;
  }
  int16_t core = kCoreDut;
  int16_t selector = 0;
  // d means the DUT and t the TS; with no digit the core's own selector is used, a trailing 0 or 1
  // names the selector.
  if (cmd == "wbd") {
    selector = dut_selector;
  } else if (cmd == "wbd0" || cmd == "wbd1") {
    selector = cmd == "wbd1" ? 1 : 0;
  } else if (cmd == "wbt") {
    core = kCoreTs;
    selector = ts_selector;
  } else if (cmd == "wbt0" || cmd == "wbt1") {
    core = kCoreTs;
    selector = cmd == "wbt1" ? 1 : 0;
  } else {
    return report_script_error(output, line);
  }
  const RegisterRead old = layers_.mdio.read_phy(address, core, selector);
  if (!old.ok) return report_script_error(output, read_failed);
  layers_.mdio.write_phy_register(address, (old.value & mask) | bits, core, selector);
}

void ScriptEngine::execute_poll(const std::vector<std::string>& words, const std::string& line,
                                   const std::string& output) {
  // A hex address and a hex mask, then the interval and the timeout in milliseconds as decimal
  // numbers.
  if (words.size() != 5 || !is_hex_valid(words[1]) || !is_hex_valid(words[2]) || !is_decimal_number(words[3]) ||
      !is_decimal_number(words[4])) {
    return report_script_error(output, line);
  }
  const std::string cmd = to_lower_ascii(words[0]);
  // The suffixes choose core and selector as in execute_bit_write; pollf reads the FPGA and
  // ignores the selector.
  int kind = kPollDut;
  int16_t selector = 0;
  if (cmd == "polld") {
    selector = dut_selector;
  } else if (cmd == "polld0" || cmd == "polld1") {
    selector = cmd == "polld1" ? 1 : 0;
  } else if (cmd == "pollt") {
    kind = kPollTs;
    selector = ts_selector;
  } else if (cmd == "pollt0" || cmd == "pollt1") {
    kind = kPollTs;
    selector = cmd == "pollt1" ? 1 : 0;
  } else if (cmd == "pollf") {
    kind = kPollFpga;
  } else {
    return report_script_error(output, line);
  }
  const int32_t readings =
      poll_register(kind, static_cast<uint32_t>(hex_word_value(words[1])), hex_word_value(words[2]),
                    decimal_value(words[3]), decimal_value(words[4]), selector);
  if (is_blank(output)) return;
  // The result goes only to the output file, e.g. "Polling <polld 1 4 10 500> : 3 Readings"; a
  // count of zero is written as "Timeout".
  const std::string result = readings > 0 ? std::to_string(readings) + " Readings" : std::string("Timeout");
  write_output("Polling <" + line + "> : " + result, output);
}

int32_t ScriptEngine::poll_register(int kind, uint32_t address, int32_t mask, double interval_ms,
                                       double timeout_ms, int16_t selector) {
  // An unknown kind takes no reading and counts as a timeout.
  if (kind != kPollDut && kind != kPollTs && kind != kPollFpga) return 0;
  TickClock& clock = layers_.clock;
  const uint32_t start = clock.now_ms();
  const uint32_t interval = clamp_to_uint32(interval_ms);
  int32_t count = 0;
  int32_t x = 0;
  // Reads until value & mask is nonzero, counting readings: mask 0x4 with readings 0x0, 0x0, 0x4
  // ends with count 3.
  while (x == 0) {
    int32_t value = 0;
    if (kind == kPollFpga) {
      value = layers_.fpga.read_fpga_register(address, 4);
    } else {
      value = read_phy(address, kind == kPollDut ? kCoreDut : kCoreTs, selector);
    }
    x = value & mask;
    ++count;
    // A silent board fails at once; with no interval the poll would spin.
    if (interval == 0 && !layers_.fpga.last_access_answered.value_or(true)) clock.wait(1, true);
    // The unsigned difference gives the right span even when now_ms wraps in between; past the
    // timeout, a last reading that met the mask still returns its count, otherwise 0.
    if (static_cast<double>(clock.now_ms() - start) > timeout_ms) return x != 0 ? count : 0;
    if (interval > 0) {
      delay_ms(clock, interval, true);
    } else {
      clock.process_events();  // a zero interval still lets Stop through
    }
    // Stop ends the poll with the number of readings taken so far.
    if (stop_requested) return count;
  }
  return count;
}

}  // namespace phylab
