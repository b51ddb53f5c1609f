#include "cli/cli_app.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_repl.h"
#include "cli/report_command.h"
#include "link/posix_serial_device.h"
#include "script/interactive_shell.h"
#include "session/session.h"
#include "session/sim_session.h"
#include "smartbits/SmartBitsFunc.h"

namespace phylab::cli {

namespace {

void say(const std::string& text) { std::cerr << "phylab-cli: " << text << std::endl; }

// The link layers' message boxes, on standard error.  While `quiet` is set
// they are dropped: the caller reports the failure in its own words.
class StderrMessages final : public MessageSink {
 public:
  void message_box(MessageKind, const std::string& text) override {
    if (!quiet) say(text);
  }
  bool quiet = false;
};

// Ctrl-C while a command runs: the handler only writes a byte into a pipe;
// the event pump sees it and asks the running script to stop.  The handler
// resets itself, so a second Ctrl-C ends the program.
int g_interrupt_write_fd = -1;

extern "C" void on_interrupt(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_interrupt_write_fd, &byte, 1);
  errno = saved;
}

class InterruptPipe {
 public:
  InterruptPipe() {
    if (::pipe2(fds_.data(), O_NONBLOCK | O_CLOEXEC) == 0) g_interrupt_write_fd = fds_[1];
  }
  ~InterruptPipe() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &dfl, nullptr);
    g_interrupt_write_fd = -1;
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  InterruptPipe(const InterruptPipe&) = delete;
  InterruptPipe& operator=(const InterruptPipe&) = delete;

  // Before each command: forget earlier presses, catch the next one.
  void arm() {
    take();
    if (fds_[1] < 0) return;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
  }
  // True when Ctrl-C was pressed since the last call.
  bool take() {
    if (fds_[0] < 0) return false;
    bool pressed = false;
    char buffer[16];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) pressed = true;
    return pressed;
  }
  // The pump: blocks up to max_ms, returning early on Ctrl-C.
  bool wait(int max_ms) {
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
};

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
  say("failing chassis calls are logged in " + session.smb_log().file_path().string());
  if (outcome.linked()) session.chassis().smb_unlink();
  return false;
}

void type_into_shell(ShellTranscript& transcript, InteractiveShell& shell, const std::string& line) {
  transcript.set_text(transcript.text() + line);
  shell.key_down(ShellKey::Enter);
}

}  // namespace

int run_cli(const CliOptions& o) {
  if (o.command == CliCommand::run) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.script, ec)) {
      say("no script file '" + o.script + "'");
      return kExitUsage;
    }
  }

  std::unique_ptr<SimBench> sim;
  if (o.sim) {
    std::string why;
    sim = start_sim_bench(o.bench, &why);
    if (!sim) {
      say("cannot start the simulated bench: " + why);
      return kExitNoConnection;
    }
  }

  StderrMessages messages;
  PosixSerialDevice serial_device;
  SessionOptions session_options;
  session_options.port_name = o.port;
  session_options.smartbits_library = o.smartbits_lib;
  session_options.serial_device = &serial_device;
  session_options.messages = &messages;
  if (sim) sim->point_session(session_options);
  Session session(session_options);

  // The board's port is opened now, so a wrong device shows at once and not
  // as a reconnect in the middle of the first command.
  const std::string port = session.serial().port_name();
  messages.quiet = true;
  const bool port_open = session.serial().open_com_port(port + ":", kBoardLineSettings);
  messages.quiet = false;
  if (!port_open) {
    say("cannot open the board's serial port " + port + ": " + std::strerror(serial_device.last_error()));
    say("name the board's device with --port DEVICE (or PHYLAB_PORT), or use --sim for the simulated bench");
    return kExitNoConnection;
  }

  session.fpga().link_failure_action = [port] { say("the board does not answer on " + port); };
  session.usb_errors().on_change = [&session] {
    const auto& lines = session.usb_errors().lines();
    if (!lines.empty()) say("USB: " + lines.back());
  };

  if (o.uses_chassis()) {
    const std::string address = sim ? sim->chassis_address : o.chassis;
    const int slot = o.slot != 0 ? o.slot : (sim ? o.bench.chassis_slot : 4);
    if (!connect_chassis(session, address, slot)) return kExitNoConnection;
  }

  StreamShellOutput out(std::cout);
  ShellTranscript& transcript = session.transcript();
  transcript.on_append = [&out](const std::string& text) { out.append_to_shell(text, false); };
  transcript.set_text(">");

  InterruptPipe interrupts;
  ScriptFunctions& scripts = session.scripts();
  bool interrupted = false;
  if (SystemClock* clock = session.system_clock()) {
    clock->set_event_pump([&interrupts, &scripts, &interrupted](int max_ms) {
      if (interrupts.wait(max_ms)) {
        scripts.request_stop();
        interrupted = true;
      }
    });
  }

  InteractiveShell shell(scripts, transcript);
  int status = kExitOk;
  switch (o.command) {
    case CliCommand::run:
      interrupts.arm();
      scripts.run_script(o.script, o.output, o.append);
      break;
    case CliCommand::shell:
      for (const std::string& line : o.lines) {
        interrupts.arm();
        type_into_shell(transcript, shell, line);
      }
      break;
    case CliCommand::repl:
      run_repl(transcript, shell, [&interrupts] { interrupts.arm(); });
      break;
    case CliCommand::report:
      interrupts.arm();
      status = run_report_command(session, o.report, sim ? "simulated bench" : "chassis " + o.chassis,
                                  [&interrupted] { return interrupted; });
      break;
    case CliCommand::none:
      break;
  }

  if (o.uses_chassis()) session.chassis().smb_unlink();
  return status;
}

}  // namespace phylab::cli
