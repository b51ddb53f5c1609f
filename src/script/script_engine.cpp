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
