/*
 * Implements the "benches" command, which lists the benches in the bench file and, unless
 * --no-check is given, checks each one. Each check runs in a forked child that opens the board's
 * serial port, probes the FPGA, then links to the chassis and looks for the PHY, writing one text
 * line per step into a pipe. The parent polls every pipe against one deadline, parses the lines
 * into a BenchCheck, and after the deadline or a Ctrl-C kills the children still running and marks
 * their first unanswered step. The results are printed as text or JSON, and the exit status fails
 * when any checked bench is not ok.
 */
#include "cli/benches_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <iostream>

#include "chassis/chassis_call_log.h"
#include "cli/cli_options.h"
#include "cli/command_args.h"
#include "cli/command_context.h"
#include "cli/exit_status.h"
#include "link/fpga_access.h"
#include "link/board_serial_device.h"
#include "session/bench_file.h"
#include "session/session.h"
#include "util/data_folder.h"
#include "util/json_writer.h"
#include "util/number_text.h"
#include "util/option_reader.h"

namespace phylab::cli {

namespace {

constexpr double kDefaultTimeoutSeconds = 10;
// Between the close and the reopen of a board that did not answer: the
// check wants to know whether it answers, not to wait for it.
constexpr uint32_t kCheckReconnectWaitMs = 200;

// One check's outcome: not reached (a check before it failed, or the bench
// has nothing to check there), passed or failed with why.
struct Check {
  // nullopt means the step was never reached; true or false is the answer.
  std::optional<bool> passed;
  std::string error;
};

struct BenchCheck {
  const NamedBench* bench = nullptr;
  Check board;
  Check chassis;
  Check phy;
  int mii_address = -1;
  bool checked = false;
  // A bench with no chassis needs only the board; with a chassis, all three steps must have
  // passed.
  bool ok() const {
    return board.passed == true && (bench->chassis.empty() || (chassis.passed == true && phy.passed == true));
  }
};

// The checks as the child process reports them, one line each:
// "board ok", "board fail WHY", "chassis ok", "phy ok MII", "phy fail WHY".
void say_line(int fd, const std::string& step, bool ok, const std::string& rest) {
  // Line breaks in a reason are turned into spaces, because the parent splits its input at '\n'.
  std::string line = step + (ok ? " ok" : " fail") + (rest.empty() ? "" : " " + rest);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  std::string why;
  // A failed write is not reported; the parent then sees a missing answer.
  write_all(fd, line, why);
}

// Discards every message box, so the child's session shows nothing.
class QuietMessages final : public MessageSink {
 public:
  void message_box(MessageKind, const std::string&) override {}
};

// Runs in the child: the board first, then the chassis and its slot.
void check_in_child(const NamedBench& bench, int fd) {
  QuietMessages messages;
  BoardSerialDevice serial_device;
  SessionOptions options;
  options.port_name = bench.port;
  options.smartbits_library = bench.chassis_library;
  options.serial_device = &serial_device;
  options.messages = &messages;
  Session session(options);
  session.serial().set_reconnect_wait_ms(kCheckReconnectWaitMs);

  if (!session.serial().open_com_port(bench.port + ":", kBoardLineSettings)) {
    const std::string why = serial_device.error_text();
    say_line(fd, "board", false,
             "cannot open the port: " + (why.empty() ? std::string(std::strerror(serial_device.last_error())) : why));
  } else if (!session.fpga().read_fpga(kFpgaProbe).ok) {
    say_line(fd, "board", false, "the board does not answer");
  } else {
    say_line(fd, "board", true, "");
  }
  // The board port is closed before any chassis work, whatever the board step gave.
  session.serial().close_com_port();
  // A bench without a chassis sends no chassis or phy line, so those checks stay "not reached".
  if (bench.chassis.empty()) return;

  if (!session.library().loaded()) {
    say_line(fd, "chassis", false, session.library().load_error());
    return;
  }
  SmartBitsSetupRequest request;
  request.ip_address = bench.chassis;
  // Slot 0 stands for slot 4; slot 2 sets index 1, and slot 0 sets index 3.
  request.slot_selected[static_cast<size_t>((bench.slot != 0 ? bench.slot : 4) - 1)] = true;
  const SmartBitsSetupOutcome outcome = session.setup_chassis(request);
  if (!outcome.linked()) {
    say_line(fd, "chassis", false, "cannot link: " + smb_log_line(outcome.link_result));
    return;
  }
  say_line(fd, "chassis", true, "");
  // A failed slot take and a failed MII search both report on the phy step; the chassis step
  // passed once the link succeeded.
  if (outcome.take_slot_result < 0) {
    say_line(fd, "phy", false, "cannot take slot " + std::to_string(outcome.smartbits_slot) + ": " +
                                   smb_log_line(outcome.take_slot_result));
  } else if (outcome.smartbits_mii_address < 0) {
    say_line(fd, "phy", false, "no PHY answers on the port card in slot " + std::to_string(outcome.smartbits_slot));
  } else {
    say_line(fd, "phy", true, std::to_string(outcome.smartbits_mii_address));
  }
  session.chassis().smb_unlink();
}

// "phy ok 3" gives step "phy", rest "ok 3", skip 3 and why "3", so the MII address is 3. "board
// fail no answer" skips "fail " and stores "no answer" as the error.
void take_line(BenchCheck& check, const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string step = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
  const bool ok = rest.rfind("ok", 0) == 0;
  const size_t skip = ok ? 3 : 5;  // "ok " or "fail "
  const std::string why = rest.size() > skip ? rest.substr(skip) : "";
  Check* target = step == "board" ? &check.board : step == "chassis" ? &check.chassis : step == "phy" ? &check.phy : nullptr;
  // Lines with an unknown step are ignored.
  if (!target) return;
  target->passed = ok;
  if (!ok) target->error = why;
  // When `whole_number_in` finds no number, the address stays -1.
  if (step == "phy" && ok) check.mii_address = static_cast<int>(whole_number_in(why, 0, 31).value_or(-1));
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::string input;
};

// Checks every bench at once, each in a process of its own (a chassis
// library keeps one link per process, and one that hangs must not hold up
// the others), against one deadline; a check still running then is named.
void check_benches(std::vector<BenchCheck>& checks, double timeout_seconds, CommandContext& c) {
  // Flushed before forking, so buffered output is not written a second time by a child.
  std::cout.flush();
  std::cerr.flush();
  std::vector<Child> children(checks.size());
  for (size_t i = 0; i < checks.size(); ++i) {
    int fds[2];
    // A bench whose pipe or fork fails keeps pid -1 and is marked "could not be started" below.
    if (::pipe2(fds, O_CLOEXEC) != 0) continue;
    const pid_t pid = ::fork();
    // The child uses `_exit`, so it runs no exit handlers and does not flush the parent's
    // inherited stdio buffers.
    if (pid == 0) {
      ::close(fds[0]);
      check_in_child(*checks[i].bench, fds[1]);
      ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      continue;
    }
    children[i] = Child{pid, fds[0], {}};
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeout_seconds * 1000));
  bool stopped = false;
  while (!stopped) {
    std::vector<pollfd> polled;
    std::vector<size_t> owner;
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].fd >= 0) {
        polled.push_back(pollfd{children[i].fd, POLLIN, 0});
        owner.push_back(i);
      }
    }
    // The loop ends once every pipe is closed, that is, when every child has finished.
    if (polled.empty()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // Short turns so a Ctrl-C ends the wait.
    const int n = ::poll(polled.data(), polled.size(), static_cast<int>(std::min<int64_t>(left, 100)));
    // A true result from `c.wait_ms(0)` ends the wait after this turn.
    if (c.wait_ms && c.wait_ms(0)) stopped = true;
    // A timeout or a poll error simply starts another turn, which re-checks the deadline.
    if (n <= 0) continue;
    for (size_t k = 0; k < polled.size(); ++k) {
      if (polled[k].revents == 0) continue;
      Child& child = children[owner[k]];
      char buffer[512];
      // A read of 0 or less (end-of-file or an error) closes the pipe and marks the child
      // finished.
      const ssize_t got = ::read(child.fd, buffer, sizeof buffer);
      if (got > 0) {
        child.input.append(buffer, static_cast<size_t>(got));
        size_t end;
        // Only complete lines are parsed; a partial line stays in `input` until the rest arrives.
        while ((end = child.input.find('\n')) != std::string::npos) {
          take_line(checks[owner[k]], child.input.substr(0, end));
          child.input.erase(0, end + 1);
        }
      } else {
        ::close(child.fd);
        child.fd = -1;
      }
    }
  }

  const std::string late = stopped ? "stopped before it answered"
                                   : "no answer within " + number_text(timeout_seconds, 'g', 6) + " s";
  for (size_t i = 0; i < children.size(); ++i) {
    Child& child = children[i];
    BenchCheck& check = checks[i];
    check.checked = true;
    if (child.pid < 0) {
      check.board = Check{false, "the check could not be started"};
      continue;
    }
    // A pipe still open means the child had not finished, so it is killed before it is reaped.
    const bool running = child.fd >= 0;
    if (running) {
      ::kill(child.pid, SIGKILL);
      ::close(child.fd);
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // The first check that gave no answer is the one that hung (or crashed).
    const std::string why = running ? late : "the check ended without an answer";
    // Only the first unanswered step gets the reason; for example, board ok with no chassis line
    // sets the chassis error. A child that answered every step keeps its answers.
    if (!check.board.passed) {
      check.board = Check{false, why};
    } else if (!check.bench->chassis.empty() && !check.chassis.passed) {
      check.chassis = Check{false, why};
    } else if (check.chassis.passed == true && !check.phy.passed) {
      check.phy = Check{false, why};
    }
  }
}

// A passed step shows the given text, and a failed one shows its error.
std::string check_text(const Check& check, const char* passed) {
  if (!check.passed) return "not checked";
  return *check.passed ? passed : check.error;
}

int print_text(CommandContext& c, const BenchFile& file, const std::vector<BenchCheck>& checks) {
  std::string text;
  if (!file.exists) text = "no bench file " + file.path.string() + "\n";
  else if (checks.empty()) text = "no benches in " + file.path.string() + "\n";
  for (const BenchCheck& check : checks) {
    const NamedBench& b = *check.bench;
    text += b.name + (b.description.empty() ? "" : "  " + b.description) + "\n";
    // The result is shown only after a check has run; with --no-check, only the configured port is
    // printed.
    text += "  board    " + b.port + (check.checked ? ": " + check_text(check.board, "answers") : "") + "\n";
    if (b.chassis.empty()) {
      text += "  chassis  none\n";
      continue;
    }
    // Slot 0 is shown as 4, the slot the check uses.
    text += "  chassis  " + b.chassis + " slot " + std::to_string(b.slot != 0 ? b.slot : 4) +
            (check.checked ? ": " + check_text(check.chassis, "answers") : "") + "\n";
    if (check.checked)
      text += "  PHY      " +
              check_text(check.phy, ("found at MII address " + std::to_string(check.mii_address)).c_str()) + "\n";
  }
  c.out << text << std::flush;
  // The exit status reflects whether the output stream is still good after the flush.
  return c.out ? kExitOk : kExitFailed;
}

// "ok" is null when the step was not reached, and "error" is non-null only when it failed.
void check_json(JsonWriter& json, const char* name, const Check& check) {
  json.key(name).begin_object();
  if (check.passed) {
    json.field("ok", *check.passed);
  } else {
    json.null_field("ok");
  }
  if (check.passed == false) {
    json.field("error", check.error);
  } else {
    json.null_field("error");
  }
  json.end_object();
}

int print_json(CommandContext& c, const BenchFile& file, const std::vector<BenchCheck>& checks, bool checked) {
  JsonWriter json;
  json.begin_object();
  json.field("schema", "phylab-cli-benches").field("schema_version", 1).field("command", "benches");
  json.field("bench_file", file.path.string()).field("bench_file_exists", file.exists).field("checked", checked);
  json.key("benches").begin_array();
  for (const BenchCheck& check : checks) {
    const NamedBench& b = *check.bench;
    json.begin_object();
    json.field("name", b.name).field("description", b.description).field("port", b.port);
    if (b.chassis.empty()) {
      json.null_field("chassis").null_field("slot");
    } else {
      json.field("chassis", b.chassis).field("slot", b.slot != 0 ? b.slot : 4);
    }
    b.chassis_library.empty() ? json.null_field("chassis_library") : json.field("chassis_library", b.chassis_library);
    if (checked) {
      json.key("checks").begin_object();
      check_json(json, "board", check.board);
      check_json(json, "chassis", check.chassis);
      check_json(json, "phy", check.phy);
      json.end_object();
    } else {
      json.null_field("checks");
    }
    // The MII address appears only once a phy line has reported one.
    check.mii_address >= 0 ? json.field("mii_address", check.mii_address) : json.null_field("mii_address");
    // "ok" is null when no checks ran, rather than false.
    checked ? json.field("ok", check.ok()) : json.null_field("ok");
    json.end_object();
  }
  json.end_array();
  json.end_object();
  c.out << json.str() << "\n" << std::flush;
  return c.out ? kExitOk : kExitFailed;
}

}  // namespace

std::string parse_benches_command(const std::vector<std::string>& args, CliOptions& o) {
  static constexpr OptionSpec kSpecs[] = {{"--no-check", ""}, {"--timeout", "SECONDS"}, {"--json", ""}};
  const OptionReading reading = read_options(args, kSpecs, OptionRules::for_command("benches"));
  if (!reading.ok()) return reading.error;
  if (reading.has("--json")) o.json = true;
  const bool check = !reading.has("--no-check");
  double timeout = kDefaultTimeoutSeconds;
  if (const auto text = reading.value("--timeout")) {
    // --timeout is refused together with --no-check, since there would be no wait for it to limit.
    if (!check) return "--timeout goes with the checks; --no-check makes none";
    const auto seconds = parse_watch_seconds(*text);
    if (!seconds) return "--timeout: expected seconds from 0.1, got '" + *text + "'";
    timeout = *seconds;
  }
  // The names, the check flag and the timeout are captured by value, because the action runs after
  // parsing has returned.
  const std::vector<std::string> names = reading.words;
  o.action = [names, check, timeout](CommandContext& c) {
    const BenchFile file = read_bench_file(bench_file_path());
    if (!file.ok()) {
      c.err << "phylab-cli: benches: " << file.error << std::endl;
      return kExitFailed;
    }
    std::vector<BenchCheck> checks;
    for (const std::string& name : names) {
      const NamedBench* bench = file.find(name);
      // An unknown name ends the command with a usage status before any check starts.
      if (!bench) {
        c.err << "phylab-cli: benches: " << file.unknown_bench_error(name) << std::endl;
        return kExitUsage;
      }
      checks.emplace_back().bench = bench;
    }
    // With no names given, every bench in the file is listed.
    if (names.empty()) {
      for (const NamedBench& bench : file.benches) checks.emplace_back().bench = &bench;
    }
    if (check) check_benches(checks, timeout, c);
    const int printed = c.json ? print_json(c, file, checks, check) : print_text(c, file, checks);
    // A failed print takes precedence, then an interrupt, then a failing bench.
    if (printed != kExitOk) return printed;
    if (c.interrupted()) return kExitInterrupted;
    for (const BenchCheck& one : checks) {
      // Without checks, no bench can fail the command.
      if (check && !one.ok()) return kExitFailed;
    }
    return kExitOk;
  };
  return {};
}

}  // namespace phylab::cli
