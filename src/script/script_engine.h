// The script engine (module ScriptFunctions): runs script files line by line
// against the board and the chassis, writes results to the shell and to an
// optional output file, records and replays loops, and calls other scripts.
//
// There is one engine per program.  Every run shares its state: a script
// called by `runscript`, a loop pass and a run started from the shell while
// another is in progress all see the same stop flag, loop count, selectors
// and loop body.  Everything runs on the caller's thread; pending window
// events run after every line and during every wait.
//
// A loop body is written to the loop file as it is recorded, and kept in
// memory too: the passes run what this engine recorded, so two programs of
// the same user (two terminals, the window and the command line) never run
// each other's bodies although they share the file.  The output file stays
// open from the start of a run to its end.  A file that cannot be written
// (the output file, the loop file) is reported once per run as a script
// error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "link/fpga_access.h"
#include "link/usb_link.h"
#include "link/tick_clock.h"
#include "phy/mdio_access.h"
#include "phy/board_primitives.h"
#include "chassis/smb_chassis.h"
#include "phy/phy_selections.h"
#include "script/run_output_file.h"
#include "script/script_line_reader.h"
#include "script/shell_output.h"

namespace phylab {

inline constexpr const char* kLoopFileName = "OrlinLoopScript.txt";
// Scripts open at once along one chain of runscript calls, the first
// included; the runscript line that would open one more is refused.
inline constexpr int kMaxScriptNesting = 64;
// Scripts one run may start in all (the first included): two scripts that
// each call the other twice would otherwise run 2^63 scripts.  The runscript
// line that would start one more ends the run with a script error.
inline constexpr int kMaxScriptsPerRun = 10000;
// The most values one rburst line may ask for.
inline constexpr int kMaxBurstValues = 1 << 20;

// The layers below the engine.  All outlive it; `chassis` is null when no
// chassis path has been set up (rd and wd then read -1 and write nothing
// while smartbits_path is set).
struct ScriptLayers {
  FpgaAccess& fpga;
  MdioAccess& mdio;
  BoardPrimitives& board;
  UsbLink& usb;
  PhySelections& selections;
  TickClock& clock;
  SmbChassis* chassis = nullptr;
};

// What poll_register reads.
enum PollKind : int { kPollDut = 0, kPollTs = 1, kPollFpga = 2 };

class ScriptEngine {
 public:
  // `data_folder` holds the loop file; it is created when a loop first needs it.
  ScriptEngine(const ScriptLayers& layers, ShellOutput& shell, std::filesystem::path data_folder);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // --- What the Scripting page and the command line call -------------------

  // Run button / command line: nothing for a blank script name; otherwise
  // lower the stop flag, list the run in the shell as RunScript "<name>" (in
  // the history too) and run the file.  The output file is emptied first
  // unless `append` is set.  Returns run_script_file's result.
  bool run_script(const std::string& script, const std::string& output, bool append = false);
  // Stop button and Ctrl-C: the run ends after its current line, loop pass
  // or poll wait; a wait in progress (delay, poll, reconnect, burst) is cut
  // short through the clock's cancellation.
  void request_stop();
  // The end of a batch of results: the lines held for the output file and
  // the shell are written.  The engine ends a batch before every wait of the
  // clock, on Stop, at the end of a run and of a typed shell line; a
  // refused write is reported as any lost output is.
  void flush_output();
  // True while any script file is being run.
  bool is_running() const { return active_runs_ > 0; }
  // Script errors reported since the last run_script.
  int error_count() const { return error_count_; }
  // Whether a result meant for the output file was lost (the file could not
  // be opened or written) since the last run_script.
  bool output_file_lost() const { return output_lost_; }

  // --- The engine --------------------------------------------------------

  // Runs one script file, read line by line.  False when it could not start
  // (blank or missing name, unreadable file, output name equal to the
  // script's).
  bool run_script_file(const std::string& path, const std::string& output, bool append);
  // Executes one prepared line cut into words; `line` is quoted in results.
  void execute_script_command(const std::vector<std::string>& words, const std::string& line,
                              const std::string& output);
  // wbf, wbd, wbd0, wbd1, wbt, wbt0, wbt1 (all three arguments hex-valid).
  void execute_bit_write(const std::vector<std::string>& words, const std::string& line, const std::string& output);
  // polld, polld0, polld1, pollt, pollt0, pollt1, pollf.
  void execute_poll(const std::vector<std::string>& words, const std::string& line, const std::string& output);
  // Reads until (value AND mask) is not 0, waiting `interval_ms` between
  // reads.  The number of reads made, or 0 when the timeout passed first.
  // A stop request ends the poll after its current wait (the reads so far
  // are returned).
  int32_t poll_register(int kind, uint32_t address, int32_t mask, double interval_ms, double timeout_ms,
                        int16_t selector);
  // The file a runscript line names: the name itself when such a file exists
  // (absolute, or relative to the working folder), else the calling script's
  // folder + name when that exists, else "".
  std::string resolve_called_script(const std::string& name, const std::string& calling_path) const;
  // Runs the recorded loop body loop_count times, then lowers loop_count.
  void run_loop_file(const std::string& output);
  // The body recorded by the last `loop`, one CR after each line: what the
  // loop file holds when it could be written.
  const std::string& loop_body() const { return *loop_body_; }
  // "Script Error: <text>" to the output file (when named) and the shell
  // (not to the history).
  void report_script_error(const std::string& output, const std::string& text);

  // --- Register access that rd and wd share with the shell -----------------

  // rd: the chassis at smartbits_mii_address when smartbits_path is set (a
  // 16-bit pattern, so a failed read shows FFFF), else the board's selected
  // core.  The value as hex text; `ok`, when given, says whether the read
  // worked.
  std::string read_on_path_hex(int32_t reg, bool* ok = nullptr);
  void write_on_path(int32_t reg, int32_t value);

  const ScriptLayers& layers() const { return layers_; }
  std::filesystem::path loop_file() const { return data_folder_ / kLoopFileName; }

  // --- Line ends ---------------------------------------------------------

  // A script line ends at CR LF or a lone CR; a lone LF stays inside the
  // line.  Set, a lone LF ends a line too (phylab-cli run --lf, the
  // Scripting page's "LF ends a line"), in every script the run calls.
  bool lf_ends_line = false;
  // How to run a script with LF line ends, for the note that follows a
  // script error on a line holding a lone LF (and a comment that swallowed
  // such lines): "Run it with: phylab-cli run --lf FILE" unless set.
  std::function<std::string(const std::string& script)> lf_advice;
  // The note itself: the file has LF line ends, and lf_advice.
  std::string lf_note(const std::string& script) const;

  // --- Run state ---------------------------------------------------------
  bool stop_requested = false;
  bool nested_run = false;
  int32_t loop_count = 0;
  int16_t dut_selector = 0;
  int16_t ts_selector = 0;

 private:
  enum class LineOutcome { Next, Abandon };
  class RunScope;

  void begin_run();
  void end_run();
  bool run_lines(ScriptLineSource& lines, const std::string& path, const std::string& output);
  void run_loop_pass(const std::string& body, const std::string& output);
  bool output_names_script(const std::string& output, const std::string& script);
  bool ending() const { return stop_requested || run_ended_; }
  LineOutcome handle_line(const std::string& raw, const std::string& path, const std::string& output);
  LineOutcome call_script(const std::string& line, const std::string& path, const std::string& output);
  void begin_loop(const std::vector<std::string>& words, const std::string& line, const std::string& output);
  void record_loop_line(const std::string& line, const std::string& output);
  void close_loop_file();
  void loop_file_failed(const std::string& output, const std::string& why);
  void note_lf_line_ends(const std::string& output);
  void open_output(const std::string& output, bool append);
  void write_output(const std::string& text, const std::string& output);
  void output_failed(const std::string& output);
  void write_result(const std::string& text, const std::string& output, bool to_shell);
  void execute_one_argument(const std::string& cmd, const std::vector<std::string>& words, const std::string& line,
                            const std::string& output);
  void execute_two_arguments(const std::string& cmd, const std::vector<std::string>& words,
                             const std::string& line, const std::string& output);
  void execute_wpid(const std::vector<std::string>& words, const std::string& line, const std::string& output);
  int32_t read_phy(uint32_t reg, int16_t core, int16_t selector);
  // A PHY read on the board as read_phy gives it, with whether it worked.
  int32_t read_phy_checked(uint32_t reg, int16_t core, int16_t selector, bool& ok);
  // The result line of a read, then, when it failed, a script error that
  // names the failed access: the value alone would read as the register's.
  void write_read_result(const std::string& text, const std::string& output, bool to_shell,
                         const std::vector<std::string>& failed);
  void check_loop_closed(const ScriptLineSource& lines, const std::string& script, const std::string& output);

  ScriptLayers layers_;
  ShellOutput& shell_;
  std::filesystem::path data_folder_;
  int active_runs_ = 0;
  int script_depth_ = 0;  // scripts open along the runscript chain
  int error_count_ = 0;
  bool output_lost_ = false;

  // Per run (from the first run_script_file entered to its return).
  int scripts_started_ = 0;
  bool run_ended_ = false;  // the script limit was reached: every level ends
  bool output_failure_reported_ = false;
  bool loop_file_failure_reported_ = false;
  std::string names_checked_for_;                   // the output name the set below was checked against
  std::unordered_set<std::string> names_checked_;  // scripts known not to be that output file
  std::unordered_set<std::string> lf_noted_;       // scripts whose LF line ends were noted

  const std::string* script_path_ = nullptr;  // the script file whose lines run (loop passes included)
  bool line_holds_lf_ = false;               // the line being run holds a lone LF
  const ScriptLineSource* lines_ = nullptr;  // where the line being run came from
  int line_number_ = 0;                      // its number there, from 1

  // The loop being recorded: where its `loop` line stood, and the first
  // recorded line that holds endloop in another case (which does not end it).
  struct OpenLoop {
    const ScriptLineSource* lines = nullptr;
    int line_number = 0;
    std::string line;
    int other_case_line_number = 0;
  } open_loop_;

  RunOutputFile output_file_;
  std::shared_ptr<std::string> loop_body_ = std::make_shared<std::string>();
  int loop_file_fd_ = -1;  // open while a body is being recorded
};

}  // namespace phylab
