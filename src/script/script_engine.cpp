#include "script/script_engine.h"

#include <unistd.h>

#include "script/script_text.h"
#include "util/hex_text.h"
#include "util/data_folder.h"

namespace phylab {

namespace fs = std::filesystem;

namespace {

bool is_script_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Two names for one file: the same text, the same path once both are made
// absolute and normalised, or the same file on disk.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec1, ec2;
  const fs::path na = fs::weakly_canonical(fs::absolute(a, ec1), ec1);
  const fs::path nb = fs::weakly_canonical(fs::absolute(b, ec2), ec2);
  if (!ec1 && !ec2 && na == nb) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// A relative name is taken from the current working folder.
std::string complete_name(const std::string& name) {
  if (is_blank(name)) return name;
  const fs::path p(name);
  if (p.is_absolute()) return name;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return name;
  return (cwd / p).string();
}

std::string result_line(const std::string& line, const std::string& value_hex) {
  return "<" + line + "> = " + value_hex;
}

bool fits_16_bits(int32_t value) { return value >= 0 && value <= 0xFFFF; }

// One-argument commands whose argument is a decimal number.
bool is_decimal_command(const std::string& cmd) {
  return cmd == "loop" || cmd == "delay" || cmd == "set_core_dut" || cmd == "set_core_ts" || cmd == "usbnum";
}

// The accesses of one script line that failed, each named for its error.
using Failed = std::vector<std::string>;

Failed fpga_failed(bool ok, uint32_t address) {
  if (ok) return {};
  return {"FPGA register " + to_hex(static_cast<int64_t>(address))};
}

Failed phy_failed(bool ok, int16_t core, uint32_t address) {
  if (ok) return {};
  return {std::string(core == kCoreTs ? "TS" : "DUT") + " register " + to_hex(static_cast<int64_t>(address))};
}

// A comment runs to the line's end: in a file with LF line ends, that holds
// the lines after it, which would vanish without a word.
bool comment_swallows_lines(const std::string& line) {
  const size_t comment = line.find("//");
  const size_t lf = comment == std::string::npos ? comment : line.find('\n', comment);
  return lf != std::string::npos && line.find_first_not_of(" \t\n", lf) != std::string::npos;
}

// The start of a long line, to name it in a message.
std::string line_start(const std::string& line) {
  constexpr size_t kShown = 40;
  return line.size() <= kShown ? line : line.substr(0, kShown) + "...";
}

}  // namespace

// Everything between the first run_script_file entered and its return is one
// run: the output file stays open, the script limit counts, and each failing
// file is reported once.
class ScriptEngine::RunScope {
 public:
  explicit RunScope(ScriptEngine& engine) : engine_(engine) {
    if (engine_.active_runs_++ == 0) engine_.begin_run();
  }
  ~RunScope() {
    if (--engine_.active_runs_ == 0) engine_.end_run();
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  ScriptEngine& engine_;
};

ScriptEngine::ScriptEngine(const ScriptLayers& layers, ShellOutput& shell, fs::path data_folder)
    : layers_(layers), shell_(shell), data_folder_(std::move(data_folder)) {
  layers_.clock.set_before_wait([this] { flush_output(); });
}

ScriptEngine::~ScriptEngine() {
  layers_.clock.set_before_wait(nullptr);
  close_loop_file();
}

void ScriptEngine::flush_output() {
  if (!output_file_.flush()) output_failed(output_file_.path());
  shell_.flush();
}

bool ScriptEngine::run_script(const std::string& script, const std::string& output, bool append) {
  if (is_blank(script)) return false;
  stop_requested = false;
  error_count_ = 0;
  output_lost_ = false;
  shell_.append_to_shell("RunScript \"" + script + "\"", true);
  return run_script_file(script, output, append);
}

void ScriptEngine::request_stop() {
  stop_requested = true;
  flush_output();
  // Only a run's waits are cut: a window that closes while nothing runs must
  // not leave later waits cancelled.
  // A stop already raised (the command line's Ctrl-C handler raises it
  // before the engine hears of it) is not counted twice.
  StopToken& token = layers_.clock.stop_token();
  if (active_runs_ > 0 && !token.stop_requested()) token.request();
}

void ScriptEngine::begin_run() {
  layers_.clock.stop_token().clear();
  scripts_started_ = 0;
  run_ended_ = false;
  output_failure_reported_ = false;
  loop_file_failure_reported_ = false;
  names_checked_for_.clear();
  names_checked_.clear();
  lf_noted_.clear();
}

void ScriptEngine::end_run() {
  const std::string output = output_file_.path();
  if (!output_file_.close()) output_failed(output);
  shell_.flush();
  close_loop_file();
  run_ended_ = false;
  layers_.clock.stop_token().clear();
}

bool ScriptEngine::run_script_file(const std::string& path, const std::string& output, bool append) {
  RunScope run(*this);
  std::string script = path;
  std::string out = output;
  if (!nested_run) {
    script = complete_name(script);
    out = complete_name(out);
    dut_selector = 0;
    ts_selector = 0;
  }
  if (is_blank(script) || script.back() == '/') return false;
  if (!is_script_file(script)) {
    report_script_error(out, "Script doesn't exist");
    return false;
  }
  if (output_names_script(out, script)) {
    ++error_count_;
    shell_.append_to_shell("Script Error: <Script name and Output name are the same>", false);
    return false;
  }
  ScriptFileLines lines(script, lf_ends_line);
  if (!lines.is_open()) {
    report_script_error(out, "Script can't be read");
    return false;
  }

  ++scripts_started_;
  ++script_depth_;
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } depth_guard{script_depth_};

  if (!is_blank(out)) open_output(out, append || nested_run);
  loop_count = 0;
  const std::string* const calling_script = script_path_;
  const bool calling_line_holds_lf = line_holds_lf_;
  script_path_ = &script;
  const bool ran = run_lines(lines, script, out);
  check_loop_closed(lines, script, out);
  script_path_ = calling_script;
  line_holds_lf_ = calling_line_holds_lf;
  return ran;
}

// The output name against the script's, once per script and run: a loop
// pass or a script called again does not ask the file system again.
bool ScriptEngine::output_names_script(const std::string& output, const std::string& script) {
  if (is_blank(output)) return false;
  if (output != names_checked_for_) {
    names_checked_for_ = output;
    names_checked_.clear();
  }
  if (names_checked_.count(script) != 0) return false;
  if (same_file(output, script)) return true;
  names_checked_.insert(script);
  return false;
}

bool ScriptEngine::run_lines(ScriptLineSource& lines, const std::string& path, const std::string& output) {
  std::string raw;
  int line_number = 0;
  while (!ending() && lines.next(raw)) {
    lines_ = &lines;
    line_number_ = ++line_number;
    line_holds_lf_ = raw.find('\n') != std::string::npos;
    if (lines.line_cut()) {
      report_script_error(output, "Line longer than " + std::to_string(kMaxScriptLineLength) +
                                      " characters: " + line_start(raw));
    } else {
      const bool holds_lf = line_holds_lf_;  // a script the line calls has lines of its own
      const LineOutcome outcome = handle_line(raw, path, output);
      if (holds_lf && comment_swallows_lines(raw)) note_lf_line_ends(output);
      if (outcome == LineOutcome::Abandon) return true;
    }
    layers_.clock.process_events();
  }
  if (lines.failed() && !ending()) report_script_error(output, "Script can't be read");
  return true;
}

ScriptEngine::LineOutcome ScriptEngine::handle_line(const std::string& raw, const std::string& path,
                                                          const std::string& output) {
  std::string line = trim_blanks(raw);
  if (line.empty() || line.rfind("//", 0) == 0) return LineOutcome::Next;
  const size_t comment = line.find("//");
  if (comment != std::string::npos) line = trim_blanks(line.substr(0, comment));
  for (char& c : line)
    if (c == '\t') c = ' ';

  if (loop_count <= 0) {
    // The word before the first space; the name after it may hold spaces.
    const size_t space = line.find(' ');
    const std::string_view first = std::string_view(line).substr(0, space);
    if (first.size() == 9 && to_lower_ascii(std::string(first)) == "runscript") {
      if (space != std::string::npos) return call_script(line, path, output);
      return LineOutcome::Next;
    }
    const std::vector<std::string> words = split_words(line);
    if (!words.empty()) execute_script_command(words, line, output);
    return LineOutcome::Next;
  }
  if (line.find("endloop") == std::string::npos) {
    record_loop_line(line, output);
  } else {
    run_loop_file(output);
  }
  return LineOutcome::Next;
}

ScriptEngine::LineOutcome ScriptEngine::call_script(const std::string& line, const std::string& path,
                                                          const std::string& output) {
  const std::vector<std::string> pieces = split_keep_empty(line, '"');
  if (pieces.size() != 3) {
    report_script_error(output, line);
    return LineOutcome::Abandon;
  }
  const std::string called = resolve_called_script(pieces[1], path);
  if (called.empty() || same_file(called, path) || script_depth_ >= kMaxScriptNesting) {
    report_script_error(output, line);
    return LineOutcome::Abandon;
  }
  if (scripts_started_ >= kMaxScriptsPerRun) {
    report_script_error(output, line + ": one run may start at most " + std::to_string(kMaxScriptsPerRun) +
                                    " scripts");
    run_ended_ = true;
    return LineOutcome::Abandon;
  }
  const int16_t saved_dut = dut_selector;
  const int16_t saved_ts = ts_selector;
  nested_run = true;
  run_script_file(called, output, true);
  nested_run = false;
  dut_selector = saved_dut;
  ts_selector = saved_ts;
  return LineOutcome::Next;
}

std::string ScriptEngine::resolve_called_script(const std::string& name, const std::string& calling_path) const {
  if (name.empty()) return "";
  if (is_script_file(name)) return name;
  const fs::path beside = fs::path(calling_path).parent_path() / name;
  if (is_script_file(beside.string())) return beside.string();
  return "";
}

void ScriptEngine::report_script_error(const std::string& output, const std::string& text) {
  ++error_count_;
  // The text often repeats a line of the user's script.
  const std::string message = "Script Error: <" + printable_text(text) + ">";
  write_output(message, output);
  shell_.append_to_shell(message, false);
  if (line_holds_lf_) note_lf_line_ends(output);
}

namespace {

// A file name as one word for a POSIX shell.
std::string shell_word(const std::string& name) {
  if (!name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+-,=:@%") ==
                           std::string::npos)
    return name;
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string ScriptEngine::lf_note(const std::string& script) const {
  const std::string advice = lf_advice ? lf_advice(script) : "Run it with: phylab-cli run --lf " + shell_word(script);
  return "Note: " + printable_text(script) +
         " has LF line ends; a script line ends at CR LF or CR, so its lines ran together. " + printable_text(advice);
}

// Once per script and run, after the script error (or the comment) that a
// lone LF caused.
void ScriptEngine::note_lf_line_ends(const std::string& output) {
  if (!script_path_ || !lf_noted_.insert(*script_path_).second) return;
  const std::string note = lf_note(*script_path_);
  write_output(note, output);
  shell_.append_to_shell(note, false);
}

void ScriptEngine::open_output(const std::string& output, bool append) {
  if (!output_file_.open(output, append)) output_failed(output);
}

// One line to the output file when one is named.  Outside a run (a single
// command) the file is closed again at once.
void ScriptEngine::write_output(const std::string& text, const std::string& output) {
  if (is_blank(output)) return;
  if (!output_file_.is_open_on(output) && !output_file_.open(output, true)) {
    output_failed(output);
    return;
  }
  bool written = output_file_.write_line(text);
  if (active_runs_ == 0) written = output_file_.close() && written;
  if (!written) output_failed(output);
}

// Results that go only to the file would be lost without a word: the first
// failure of a run is a script error in the shell (the file cannot take it).
void ScriptEngine::output_failed(const std::string& output) {
  output_lost_ = true;
  if (output_failure_reported_) return;
  output_failure_reported_ = active_runs_ > 0;
  ++error_count_;
  shell_.append_to_shell(
      "Script Error: <Output file can't be written: " + printable_text(output) + ": " + output_file_.why() + ">", false);
}

void ScriptEngine::write_result(const std::string& text, const std::string& output, bool to_shell) {
  if (to_shell) shell_.append_to_shell(text, true);
  write_output(text, output);
}

int32_t ScriptEngine::read_phy(uint32_t reg, int16_t core, int16_t selector) {
  return layers_.mdio.read_phy_register(reg, core, selector);
}

// The board counts the reads that failed in the end; an address beyond 16
// bits is never sent.
int32_t ScriptEngine::read_phy_checked(uint32_t reg, int16_t core, int16_t selector, bool& ok) {
  const uint64_t failed_before = layers_.fpga.failed_reads;
  const int32_t value = read_phy(reg, core, selector);
  ok = layers_.fpga.failed_reads == failed_before && reg <= 0xFFFF;
  return value;
}

void ScriptEngine::write_read_result(const std::string& text, const std::string& output, bool to_shell,
                                     const std::vector<std::string>& failed) {
  write_result(text, output, to_shell);
  for (const std::string& what : failed) {
    // The line is quoted between the brackets as the result line quotes it.
    const size_t end = text.find("> = ");
    report_script_error(output, text.substr(1, end == std::string::npos ? std::string::npos : end - 1) +
                                    ": the read of " + what + " failed, the value is not the register's");
  }
}

std::string ScriptEngine::read_on_path_hex(int32_t reg, bool* ok) {
  const PhySelections& sel = layers_.selections;
  if (sel.smartbits_path) {
    const RegisterRead r = layers_.chassis ? layers_.chassis->read_mii(sel.smartbits_mii_address, reg) : RegisterRead{};
    if (ok) *ok = r.ok;
    return to_hex(r.ok ? r.value : 0xFFFF);
  }
  bool read_ok = false;
  const std::string text = to_hex(read_phy_checked(static_cast<uint32_t>(reg), sel.selected_core, 0, read_ok));
  if (ok) *ok = read_ok;
  return text;
}

void ScriptEngine::write_on_path(int32_t reg, int32_t value) {
  const PhySelections& sel = layers_.selections;
  if (sel.smartbits_path) {
    if (layers_.chassis) layers_.chassis->smb_write_mii(sel.smartbits_mii_address, reg, value);
    return;
  }
  layers_.mdio.write_phy_register(static_cast<uint32_t>(reg), value, sel.selected_core, 0);
}

void ScriptEngine::execute_script_command(const std::vector<std::string>& words, const std::string& line,
                                             const std::string& output) {
  if (words.empty()) return;
  const std::string cmd = to_lower_ascii(words[0]);
  if (cmd == "echo") {
    if (!is_blank(output)) {
      const std::string text = line.size() > 5 ? line.substr(5) : std::string();
      write_output(text, output);
      shell_.append_to_shell(text, true);
    }
    return;
  }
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
    if (!fits_16_bits(value)) return report_script_error(output, line);
    bool ok = false;
    const std::string text = result_line(line, read_on_path_hex(value, &ok));
    write_read_result(text, output, true, ok ? Failed{} : Failed{"register " + to_hex(value) + " through the chassis"});
  } else if (cmd == "rdm" || cmd == "rt" || cmd == "rtm") {
    const int16_t core = cmd == "rdm" ? kCoreDut : kCoreTs;
    const int16_t selector = cmd == "rdm" ? dut_selector : cmd == "rtm" ? ts_selector : int16_t{0};
    bool ok = false;
    const std::string text = result_line(line, to_hex(read_phy_checked(address, core, selector, ok)));
    write_read_result(text, output, cmd == "rt", phy_failed(ok, core, address));
  } else if (cmd == "rdt" || cmd == "rdtm") {
    const bool own = cmd == "rdtm";
    bool dut_ok = false, ts_ok = false;
    const std::string dut = to_hex(read_phy_checked(address, kCoreDut, own ? dut_selector : int16_t{0}, dut_ok));
    const std::string ts = to_hex(read_phy_checked(address, kCoreTs, own ? ts_selector : int16_t{0}, ts_ok));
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
    if (!fits_16_bits(a) || !fits_16_bits(b)) return report_script_error(output, line);
    write_on_path(a, b);
  } else if (cmd == "wdm") {
    mdio.write_phy_register(address, b, kCoreDut, dut_selector);
  } else if (cmd == "wt") {
    mdio.write_phy_register(address, b, kCoreTs, 0);
  } else if (cmd == "wtm") {
    mdio.write_phy_register(address, b, kCoreTs, ts_selector);
  } else if (cmd == "wdt") {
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
    if (count < 1 || count > kMaxBurstValues) return report_script_error(output, line);
    const int n = clamp_to_int32(count);
    std::vector<int32_t> values(static_cast<size_t>(n), 0);
    layers_.board.read_fpga_burst(values, address, n, 4);
    // Cut short by Stop: the values were never read, so none is written.
    if (is_blank(output) || layers_.clock.waits_cancelled()) return;
    std::string text = "Burst from " + to_hex(a) + ": \r\n";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) text += ',';
      text += to_hex(values[i]);
    }
    write_output(text, output);
  } else if (cmd == "rpid") {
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
  if (!is_hex_valid(words[1]) || !is_hex_valid(words[2]) || !is_hex_valid(words[3]) || has_hex_prefix(words[1])) {
    return report_script_error(output, line);
  }
  const int16_t selector = clamp_to_int16(decimal_value(words[1]));
  layers_.mdio.write_phy_register(static_cast<uint32_t>(hex_word_value(words[2])), hex_word_value(words[3]), kCoreDut,
                                  selector);
}

void ScriptEngine::execute_bit_write(const std::vector<std::string>& words, const std::string& line,
                                        const std::string& output) {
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
    layers_.fpga.write_fpga_register(address, static_cast<uint32_t>((old.value & mask) | bits), 4, true);
    return;
  }
  int16_t core = kCoreDut;
  int16_t selector = 0;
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
  if (words.size() != 5 || !is_hex_valid(words[1]) || !is_hex_valid(words[2]) || !is_decimal_number(words[3]) ||
      !is_decimal_number(words[4])) {
    return report_script_error(output, line);
  }
  const std::string cmd = to_lower_ascii(words[0]);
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
  const std::string result = readings > 0 ? std::to_string(readings) + " Readings" : std::string("Timeout");
  write_output("Polling <" + line + "> : " + result, output);
}

int32_t ScriptEngine::poll_register(int kind, uint32_t address, int32_t mask, double interval_ms,
                                       double timeout_ms, int16_t selector) {
  if (kind != kPollDut && kind != kPollTs && kind != kPollFpga) return 0;
  TickClock& clock = layers_.clock;
  const uint32_t start = clock.now_ms();
  const uint32_t interval = clamp_to_uint32(interval_ms);
  int32_t count = 0;
  int32_t x = 0;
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
    if (static_cast<double>(clock.now_ms() - start) > timeout_ms) return x != 0 ? count : 0;
    if (interval > 0) {
      delay_ms(clock, interval, true);
    } else {
      clock.process_events();  // a zero interval still lets Stop through
    }
    if (stop_requested) return count;
  }
  return count;
}

void ScriptEngine::begin_loop(const std::vector<std::string>& words, const std::string& line,
                                 const std::string& output) {
  loop_count = clamp_to_int32(decimal_value(words[1]));
  open_loop_ = OpenLoop{lines_, line_number_, line, 0};
  // A fresh body: a pass that is running the old one keeps it to its end.
  loop_body_ = std::make_shared<std::string>();
  close_loop_file();
  std::string why;
  loop_file_fd_ = open_private_file(data_folder_, kLoopFileName, false, why);
  if (loop_file_fd_ < 0) loop_file_failed(output, why);
}

void ScriptEngine::record_loop_line(const std::string& line, const std::string& output) {
  if (open_loop_.other_case_line_number == 0 && to_lower_ascii(line).find("endloop") != std::string::npos)
    open_loop_.other_case_line_number = line_number_;
  loop_body_->append(line);
  loop_body_->push_back('\r');
  if (loop_file_fd_ < 0) return;
  std::string why;
  if (!write_all(loop_file_fd_, line + "\r\n", why)) {
    close_loop_file();
    loop_file_failed(output, "cannot write " + loop_file().string() + ": " + why);
  }
}

// A loop whose endloop never came records to the end of its file and runs
// nothing: said, naming the loop's line, instead of a run that did nothing
// in silence.  (A loop begun inside a loop pass stays the passes' affair.)
void ScriptEngine::check_loop_closed(const ScriptLineSource& lines, const std::string& script,
                                     const std::string& output) {
  if (loop_count <= 0 || open_loop_.lines != &lines || ending()) return;
  std::string text = open_loop_.line + " on line " + std::to_string(open_loop_.line_number) + " of " + script +
                     " has no endloop before the end of the file; its lines did not run";
  if (open_loop_.other_case_line_number > 0)
    text += " (line " + std::to_string(open_loop_.other_case_line_number) +
            " does not end it: a loop ends at a line holding endloop in lower case)";
  loop_count = 0;
  open_loop_ = OpenLoop{};
  close_loop_file();
  report_script_error(output, text);
}

void ScriptEngine::close_loop_file() {
  if (loop_file_fd_ >= 0) ::close(loop_file_fd_);
  loop_file_fd_ = -1;
}

// The loop still runs from memory; the user hears once per run that the
// file does not hold its body.
void ScriptEngine::loop_file_failed(const std::string& output, const std::string& why) {
  if (loop_file_failure_reported_) return;
  loop_file_failure_reported_ = active_runs_ > 0;
  report_script_error(output, "Loop file can't be written: " + why);
}

void ScriptEngine::run_loop_file(const std::string& output) {
  RunScope run(*this);
  close_loop_file();  // the recording is over
  const int32_t passes = loop_count;
  for (int32_t pass = 1; pass <= passes; ++pass) {
    // Each pass runs the body as it stands now, as if it read the loop file:
    // a `loop` line inside the body replaces it for the passes that follow.
    const std::shared_ptr<const std::string> body = loop_body_;
    run_loop_pass(*body, output);
    if (ending()) break;
  }
  loop_count = 0;
}

// A pass is a run of its own, as if the body were a script file: it lowers
// loop_count first and, in a script started directly, the selectors.
void ScriptEngine::run_loop_pass(const std::string& body, const std::string& output) {
  std::string out = output;
  if (!nested_run) {
    out = complete_name(out);
    dut_selector = 0;
    ts_selector = 0;
  }
  if (!is_blank(out)) open_output(out, true);
  loop_count = 0;
  RecordedLines lines(body);
  run_lines(lines, loop_file().string(), out);
}

}  // namespace phylab
