#include "cli/cli_app.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include "cli/cli_repl.h"
#include "cli/command_context.h"
#include "link/board_serial_device.h"
#include "script/interactive_shell.h"
#include "script/script_text.h"
#include "session/session.h"
#include "session/sim_session.h"
#include "chassis/chassis_call_log.h"

namespace phylab::cli {

namespace {

// Standard error line by line, each with its control characters escaped:
// messages repeat names and lines from the user's files, whose bytes must
// not reach the terminal as commands.
class PrintableLines final : public std::streambuf {
 public:
  explicit PrintableLines(std::ostream& target) : target_(target) {}
  ~PrintableLines() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (traits_type::to_char_type(c) == '\n') {
      target_ << printable_text(line_) << '\n';
      line_.clear();
    } else {
      line_ += traits_type::to_char_type(c);
    }
    return c;
  }
  int sync() override {
    if (!line_.empty()) target_ << printable_text(line_);
    line_.clear();
    target_.flush();
    return 0;
  }

 private:
  std::ostream& target_;
  std::string line_;
};

// The results of a run or a shell held for standard output: written before
// any message, so the two keep their order when they share a file (2>&1).
BatchedShellOutput* g_held_results = nullptr;

void say(const std::string& text) {
  if (g_held_results) g_held_results->flush();
  std::cerr << "phylab-cli: " << printable_text(text) << std::endl;
}

// Standard output of a page command, through std::cout, remembering why the
// first write was refused (a full disk, /dev/full, a closed pipe): by the
// time the command ends, errno tells nothing any more.
class CheckedOutput final : public std::streambuf {
 public:
  ~CheckedOutput() override { sync(); }
  const std::string& why() const { return why_; }
  bool failed() const { return failed_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    buffer_ += traits_type::to_char_type(c);
    if (buffer_.size() >= 4096 && sync() != 0) return traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    buffer_.append(s, static_cast<size_t>(n));
    if (buffer_.size() >= 4096 && sync() != 0) return 0;
    return n;
  }
  int sync() override {
    if (buffer_.empty()) return failed_ ? -1 : 0;
    std::cout.flush();  // whatever went to std::cout first stays first
    errno = 0;
    const bool written = !failed_ && std::cout.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size())) &&
                         std::cout.flush() && std::fflush(stdout) == 0;
    buffer_.clear();
    if (!written && !failed_) {
      failed_ = true;
      why_ = errno != 0 ? std::strerror(errno) : "the write was refused";
    }
    return failed_ ? -1 : 0;
  }

 private:
  std::string buffer_;
  std::string why_;
  bool failed_ = false;
};

// Accesses to the bench that failed in the end: board reads and writes
// (after their reconnect), chassis calls (each in the chassis log) and USB
// errors.  A run or a shell line that had any ends with status 1 and one
// summary line, whatever values the script went on to print.
struct FailedAccesses {
  uint64_t board_reads = 0;
  uint64_t board_writes = 0;
  int64_t chassis_calls = 0;
  uint64_t usb_errors = 0;

  FailedAccesses since(const FailedAccesses& before) const {
    return {board_reads - before.board_reads, board_writes - before.board_writes,
            chassis_calls - before.chassis_calls, usb_errors - before.usb_errors};
  }
  bool any() const { return board_reads > 0 || board_writes > 0 || chassis_calls > 0 || usb_errors > 0; }
  // "failed accesses: 2 board reads, 1 chassis call (see LOG)"
  std::string summary(const std::string& chassis_log) const {
    std::string text;
    auto add = [&text](uint64_t n, const char* one, const char* many) {
      if (n == 0) return;
      text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
    };
    add(board_reads, "board read", "board reads");
    add(board_writes, "board write", "board writes");
    add(static_cast<uint64_t>(std::max<int64_t>(chassis_calls, 0)), "chassis call", "chassis calls");
    if (chassis_calls > 0 && !chassis_log.empty()) text += " (see " + chassis_log + ")";
    add(usb_errors, "USB error", "USB errors");
    return "failed accesses: " + text;
  }
};

// The link layers' message boxes, on standard error.  While `quiet` is set
// failures are dropped: the caller reports them in its own words.
class StderrMessages final : public MessageSink {
 public:
  void message_box(MessageKind kind, const std::string& text) override {
    if (!quiet || kind == MessageKind::Notice) say(text);
  }
  bool quiet = false;
};

// Ctrl-C while a command runs: the handler only writes a byte into a pipe;
// the event pump sees it and asks the running script to stop.  It also
// cancels the clock's waits at once, so a wait that lets no events run (a
// reconnect's pause, a burst waiting for USB data) ends too.  A second
// request ends the program (with the repl's terminal put back first), except
// while a command puts the PHY back (StopGuard): then the second one only
// skips the waits that are left and the third ends it at once.
int g_interrupt_write_fd = -1;
// The session's stop token: the handler raises it, which also ends the
// clock's waits at once, so a wait that lets no events run (a reconnect's
// pause, a burst waiting for USB data) ends without reading the pipe.
StopToken* g_stop_token = nullptr;
// The token's count when the running command started: the requests since
// decide whether a stop ends the program.
std::atomic<unsigned> g_command_mark{0};
// A SIGTERM or SIGHUP among the requests since the running command started
// (those also end the repl).
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<StopGuard> g_stop_guard{StopGuard::none};
static_assert(std::atomic<StopGuard>::is_always_lock_free);

void write_to_stderr(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

extern "C" void on_interrupt(int signal_number) {
  const int saved = errno;
  if (signal_number != SIGINT) g_stop_signal.store(signal_number, std::memory_order_relaxed);
  unsigned presses = 0;
  if (StopToken* token = g_stop_token) {
    token->request();
    presses = token->total_requests() - g_command_mark.load(std::memory_order_relaxed);
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_interrupt_write_fd, &byte, 1);
  const StopGuard guard = g_stop_guard.load(std::memory_order_relaxed);
  if (guard == StopGuard::none && presses >= 2) {
    // The second one ends the program, with the terminal as the repl found it.
    put_terminal_back_and_end(signal_number);
  } else if (guard != StopGuard::none && presses >= 3) {
    put_terminal_back();
    if (guard == StopGuard::phy_changed) {
      write_to_stderr(
          "\nphylab-cli: stopped a third time before the PHY's registers were all put back; the PHY is NOT as "
          "found\n");
      ::_exit(kExitStoppedNotRestored);
    }
    write_to_stderr("\nphylab-cli: stopped a third time; the PHY was put back, the output files may be missing\n");
    ::_exit(kExitInterrupted);
  }
  errno = saved;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

class InterruptPipe {
 public:
  explicit InterruptPipe(StopToken& token) : token_(token) {
    if (::pipe2(fds_.data(), O_NONBLOCK | O_CLOEXEC) == 0) g_interrupt_write_fd = fds_[1];
    seen_ = token_.total_requests();
    g_stop_token = &token_;
  }
  ~InterruptPipe() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int signal_number : kStopSignals) ::sigaction(signal_number, &dfl, nullptr);
    g_interrupt_write_fd = -1;
    g_stop_token = nullptr;
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  InterruptPipe(const InterruptPipe&) = delete;
  InterruptPipe& operator=(const InterruptPipe&) = delete;

  // Before each command: forget earlier presses, catch the next one.
  void arm() {
    take();
    token_.clear();
    g_command_mark.store(token_.total_requests(), std::memory_order_relaxed);
    g_stop_signal.store(0, std::memory_order_relaxed);
    if (fds_[1] < 0) return;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // SIGTERM and SIGHUP (a kill, a closed terminal) stop a command as
    // Ctrl-C does: a report still puts the PHY back and writes its files.
    for (int signal_number : kStopSignals) ::sigaction(signal_number, &action, nullptr);
  }
  // True once Ctrl-C was pressed while a command ran.
  bool pressed() const { return token_.total_requests() != first_; }
  // True once a stop was asked twice while the running command ran.
  bool pressed_again() const {
    return token_.total_requests() - g_command_mark.load(std::memory_order_relaxed) >= 2;
  }
  // True once SIGTERM or SIGHUP stopped the running command.
  static bool ended_by_signal() {
    const int signal_number = g_stop_signal.load(std::memory_order_relaxed);
    return signal_number == SIGTERM || signal_number == SIGHUP;
  }
  // True when Ctrl-C was pressed since the last call.
  bool take() {
    const unsigned presses = token_.total_requests();
    bool pressed = presses != seen_;
    seen_ = presses;
    if (fds_[0] < 0) return pressed;
    char buffer[16];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) pressed = true;
    return pressed;
  }
  // The pump: blocks up to max_ms, returning early on Ctrl-C.  A pump that
  // may not wait (between two lines of a script) only looks at the count.
  bool wait(int max_ms) {
    if (max_ms <= 0) return token_.total_requests() != seen_ && take();
    if (fds_[0] < 0) {
      if (max_ms > 0) ::usleep(static_cast<useconds_t>(max_ms) * 1000);
      return false;
    }
    pollfd p{fds_[0], POLLIN, 0};
    ::poll(&p, 1, max_ms);
    return take();
  }

 private:
  std::array<int, 2> fds_{-1, -1};
  StopToken& token_;
  const unsigned first_ = token_.total_requests();  // requests before the program's first command
  unsigned seen_ = 0;  // the token's count when the pipe was last read
};

// The simulated bench starts the way a board does at power-up: the DUT's
// link comes up once auto-negotiation has run (1.5 s unless --autoneg-time
// says otherwise).  A page command on --sim waits for it, at most the
// negotiation time and half a second (never less than two seconds) after the
// start, so it reads a bench that has settled, as on a bench that was on.
constexpr int64_t kSimSettleMinMs = 2000;
constexpr int64_t kSimSettleMarginMs = 500;

void settle_sim_link(SimBench& sim, uint64_t autoneg_ms, InterruptPipe& interrupts,
                     std::chrono::steady_clock::time_point started) {
  const int64_t settle_ms = std::max(kSimSettleMinMs, static_cast<int64_t>(autoneg_ms) + kSimSettleMarginMs);
  const auto deadline = started + std::chrono::milliseconds(settle_ms);
  while (!sim.bench->dut().line_state().link_up) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (interrupts.wait(static_cast<int>(std::min<int64_t>(left.count(), 50)))) return;
  }
}

bool connect_chassis(Session& session, const std::string& address, int slot) {
  if (!session.library().loaded()) {
    say(session.library().load_error());
    return false;
  }
  SmartBitsSetupRequest request;
  request.ip_address = address;
  request.slot_selected[static_cast<size_t>(slot - 1)] = true;
  const SmartBitsSetupOutcome outcome = session.setup_chassis(request);
  if (outcome.ready()) return true;

  const std::string slot_text = "slot " + std::to_string(slot);
  if (!outcome.linked()) {
    say("cannot link to the chassis at " + address + ": " + smb_log_line(outcome.link_result));
  } else if (outcome.take_slot_result < 0) {
    say("cannot take " + slot_text + " of the chassis at " + address + ": " + smb_log_line(outcome.take_slot_result));
  } else {
    say("no PHY answers on the port card in " + slot_text + " of the chassis at " + address);
  }
  // A log that cannot be written has said so already.
  if (session.smb_log().write_error().empty()) {
    say("failing chassis calls are logged in " + session.smb_log().file_path().string());
  }
  if (outcome.linked()) session.chassis().smb_unlink();
  return false;
}

void type_into_shell(ShellTranscript& transcript, InteractiveShell& shell, const std::string& line) {
  transcript.set_text(transcript.text() + line);
  shell.key_down(ShellKey::Enter);
}

int run_command(const CliOptions& o);

}  // namespace

void set_stop_guard(StopGuard guard) { g_stop_guard.store(guard, std::memory_order_relaxed); }

int run_cli(const CliOptions& o) {
  const int status = run_command(o);
  // Standard error that refused a message (a reader gone, a full disk) cannot
  // say so itself: a command that went well ends with 1 instead.
  std::cerr.flush();
  if (status == kExitOk && (!std::cerr.good() || std::ferror(stderr))) return kExitFailed;
  return status;
}

namespace {

int run_command(const CliOptions& o) {
  if (o.command == CliCommand::run) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.script, ec)) {
      say("no script file '" + o.script + "'");
      return kExitUsage;
    }
  }

  if (o.needs == CommandNeeds::chassis && !o.uses_chassis()) {
    say(o.command_name + " needs the chassis: give --chassis IP (and --smartbits-lib PATH), or --sim for the "
        "simulated bench");
    return kExitFailed;
  }
  const bool connect = o.needs != CommandNeeds::nothing;

  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<SimBench> sim;
  if (o.sim && connect) {
    std::string why;
    sim = start_sim_bench(o.bench, &why);
    if (!sim) {
      say("cannot start the simulated bench: " + why);
      return kExitFailed;
    }
  }

  StderrMessages messages;
  BoardSerialDevice serial_device;
  SessionOptions session_options;
  session_options.port_name = o.port;
  session_options.smartbits_library = o.smartbits_lib;
  session_options.serial_device = &serial_device;
  session_options.messages = &messages;
  if (sim) sim->point_session(session_options);
  Session session(session_options);

  // The board's port is opened now, so a wrong device shows at once and not
  // as a reconnect in the middle of the first command.  Page commands go
  // through the chassis only and leave the board alone.
  // Ctrl-C cuts what is left of a command's chassis calls, except the
  // report's: it puts the PHY's registers back after a stop.
  if (o.command_name != "report") session.chassis().end_calls_when(&session.clock().stop_token());

  const std::string port = session.serial().port_name();
  if (o.needs == CommandNeeds::board) {
    messages.quiet = true;
    const bool port_open = session.serial().open_com_port(port + ":", kBoardLineSettings);
    messages.quiet = false;
    if (!port_open) {
      // A network port says what the server did, naming its address.
      const std::string why = serial_device.error_text();
      say("cannot open the board's serial port " + port + ": " +
          (why.empty() ? std::string(std::strerror(serial_device.last_error())) : why));
      say("name the board's device with --port DEVICE (or PHYLAB_PORT), or use --sim for the simulated bench");
      return kExitFailed;
    }
  }

  session.fpga().link_failure_action = [port] { say("the board does not answer on " + port); };
  uint64_t usb_errors = 0;
  session.usb_errors().on_change = [&session, &usb_errors] {
    const auto& lines = session.usb_errors().lines();
    if (lines.empty()) return;
    ++usb_errors;
    say("USB: " + lines.back());
  };
  auto failed_accesses = [&session, &usb_errors] {
    return FailedAccesses{session.fpga().failed_reads, session.fpga().failed_writes,
                          session.smb_log().failure_count(), usb_errors};
  };

  const bool chassis = connect && o.uses_chassis();
  if (chassis) {
    const std::string address = sim ? sim->chassis_address : o.chassis;
    const int slot = o.slot != 0 ? o.slot : (sim ? o.bench.chassis_slot : 4);
    if (!connect_chassis(session, address, slot)) return kExitFailed;
  }

  // Results go out in batches unless standard output is a terminal; the
  // engine ends a batch before it waits, at the end of a run or a typed line
  // and on Ctrl-C, and the rest goes out at the end.
  std::cout.flush();
  BatchedShellOutput out(STDOUT_FILENO);
  struct HeldResults {
    explicit HeldResults(BatchedShellOutput& out) { g_held_results = &out; }
    ~HeldResults() { g_held_results = nullptr; }
  } held_results(out);
  out.on_failure = [](const std::string& why) {
    // Said without flushing first: the lines are what failed.
    std::cerr << "phylab-cli: " << printable_text("cannot write to standard output: " + why) << std::endl;
  };
  ShellTranscript& transcript = session.transcript();
  transcript.on_append = [&out](const std::string& text) { out.append_to_shell(text, false); };
  transcript.on_flush = [&out] { out.flush(); };
  transcript.set_text(">");

  InterruptPipe interrupts(session.clock().stop_token());
  ScriptEngine& scripts = session.scripts();
  bool interrupted = false;
  ProgressLine progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
  if (SystemClock* clock = session.system_clock()) {
    clock->set_event_pump([&interrupts, &scripts, &interrupted, &progress](int max_ms) {
      if (interrupts.wait(max_ms)) {
        interrupted = true;
        scripts.request_stop();
      }
      progress.tick();
    });
  }

  PrintableLines printable_errors(std::cerr);
  std::ostream errors(&printable_errors);
  if (o.command == CliCommand::action) {
    CheckedOutput checked_output;
    std::ostream output(&checked_output);
    CommandContext context{session, output, errors};
    context.json = o.json;
    // Also a press that no event pump has seen yet: the calls it cut ended
    // without a wait.
    context.interrupted = [&interrupted, &interrupts] { return interrupted || interrupts.pressed(); };
    context.stopped_again = [&interrupts] { return interrupts.pressed_again(); };
    context.wait_ms = [&interrupts, &interrupted](int ms) {
      if (interrupts.wait(ms)) interrupted = true;
      return interrupted;
    };
    context.progress = &progress;
    interrupts.arm();
    if (sim) settle_sim_link(*sim, o.bench.dut_scenario.autoneg_ms, interrupts, started);
    int status = o.action ? o.action(context) : kExitOk;
    progress.finish();
    errors.flush();
    if (chassis) session.chassis().smb_unlink();
    // A result that never reached standard output is a failed command, also
    // when the command itself went well.
    output.flush();
    errno = 0;
    const bool rest_written = std::cout.flush() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (checked_output.failed() || !rest_written) {
      const std::string why = checked_output.failed() ? checked_output.why()
                              : errno != 0            ? std::string(std::strerror(errno))
                                                      : std::string("the write was refused");
      say("cannot write to standard output: " + why);
      if (status == kExitOk) status = kExitFailed;
    }
    return status;
  }

  InteractiveShell shell(scripts, transcript);
  const FailedAccesses before = failed_accesses();
  bool output_file_lost = false;
  switch (o.command) {
    case CliCommand::run:
      interrupts.arm();
      scripts.lf_ends_line = o.lf;
      scripts.run_script(o.script, o.output, o.append);
      output_file_lost = scripts.output_file_lost();
      break;
    case CliCommand::shell:
      for (const std::string& line : o.lines) {
        interrupts.arm();
        type_into_shell(transcript, shell, line);
        output_file_lost = output_file_lost || scripts.output_file_lost();
        if (interrupts.pressed()) break;  // the lines after it are not typed
      }
      break;
    case CliCommand::repl:
      // Ctrl-C at the prompt drops the line being typed; it ends nothing.
      // SIGTERM or SIGHUP during a command stop it and then end the repl.
      run_repl(
          transcript, shell, [&interrupts] { interrupts.arm(); }, [] { return InterruptPipe::ended_by_signal(); },
          session.data_folder(), [](const std::string& text) { say(text); });
      break;
    case CliCommand::none:
    case CliCommand::action:
      break;
  }
  out.flush();
  const FailedAccesses failed = failed_accesses().since(before);
  if (chassis) session.chassis().smb_unlink();

  int status = kExitOk;
  if (o.command == CliCommand::run && scripts.error_count() > 0) {
    const int n = scripts.error_count();
    say("the script hit " + std::to_string(n) + (n == 1 ? " script error" : " script errors"));
    status = kExitFailed;
  }
  if (failed.any()) {
    say(failed.summary(session.smb_log().write_error().empty() ? session.smb_log().file_path().string() : ""));
    status = kExitFailed;
  }
  if (output_file_lost) {
    say("results were lost: the output file " + (o.output.empty() ? std::string() : o.output + " ") +
        "could not be written");
    status = kExitFailed;
  }
  if (out.failed()) status = kExitFailed;
  if ((o.command != CliCommand::repl && (interrupted || interrupts.pressed())) ||
      InterruptPipe::ended_by_signal())
    status = kExitInterrupted;
  return status;
}

}  // namespace

}  // namespace phylab::cli
