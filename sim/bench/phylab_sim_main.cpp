// phylab-sim: the simulated bench as a program of its own.  Prints where the
// board listens, the chassis library and the phylab-cli and phylab command
// lines that connect to it, and runs until SIGINT or SIGTERM.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "sim/bench/bench.h"
#include "sim/bench/ser2net_server.h"
#include "cli/exit_status.h"
#include "session/sim_session.h"
#include "util/terminal_text.h"
#include "util/version.h"

namespace {

// One word of a POSIX shell command line: as it is when it holds nothing the
// shell would read, else in single quotes.
std::string shell_word(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_@%+=:,./-") == std::string::npos)
    return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A program of the package: the one beside phylab-sim (build tree or
// installed), else the name on PATH.
std::string sibling_program(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / name;
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return name;
}

// What connects phylab-cli and the window to this bench, printed at start.
// The paths come from the system and the program's folder: shown with their
// control characters escaped, as every message of the programs is.
void print_connection(std::ostream& terminal, const phylab::sim::Bench& bench) {
  const std::string port = shell_word(bench.serial_path());
  const std::string chassis = bench.chassis_address() + ":" + std::to_string(bench.chassis_port());
  const std::string slot = std::to_string(bench.options().chassis_slot);
  const std::string library = shell_word(phylab::sim_library_path());
  std::ostringstream out;
  out << "board serial: " << bench.serial_path() << "\n"
      << "chassis: " << chassis << " (DUT on slot " << slot << ")\n"
      << "chassis library: " << phylab::sim_library_path() << "\n"
      << "connect phylab-cli (any command in place of summary):\n"
      << "  " << shell_word(sibling_program("phylab-cli")) << " --port " << port << " --chassis " << chassis
      << " --slot " << slot << " --smartbits-lib " << library << " summary\n"
      << "connect the window (then chassis " << chassis << ", slot " << slot << " in its set-up window):\n"
      << "  " << shell_word(sibling_program("phylab")) << " --port " << port << " --smartbits-lib " << library
      << "\n";
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) terminal << phylab::printable_text(line) << "\n";
  terminal.flush();
}

// --board-tcp PORT: the board's serial port served by ser2net, raw TCP on
// PORT and RFC 2217 on PORT + 1.  Taken out of `args`; 0 when not given.
struct BoardTcp {
  int port = 0;
  std::string error;
};

BoardTcp take_board_tcp(std::vector<std::string>& args) {
  BoardTcp result;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    std::string value;
    size_t taken = 1;
    if (args[i] == "--board-tcp") {
      if (i + 1 >= args.size()) {
        result.error = "--board-tcp needs a TCP port";
        return result;
      }
      value = args[i + 1];
      taken = 2;
    } else if (args[i].rfind("--board-tcp=", 0) == 0) {
      value = args[i].substr(12);
    } else {
      continue;
    }
    int port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || port < 1 || port > 65534) {
      result.error = "--board-tcp: expected a TCP port from 1 to 65534 (the RFC 2217 port is the next one), got '" +
                     value + "'";
      return result;
    }
    result.port = port;
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + taken));
    --i;
  }
  return result;
}

void print_usage(std::ostream& out) {
  out << "Usage: phylab-sim [options]\n"
         "Runs the simulated bench: the evaluation board (FPGA, DUT and TS PHY cores)\n"
         "on a pseudo-terminal and the traffic-generator chassis on 127.0.0.1, until\n"
         "interrupted (Ctrl-C) or terminated.\n"
         "The board's USB device exists only inside a program started with --sim.\n\n"
         "Options:\n"
      << phylab::sim::bench_options_help()
      << "      --board-tcp PORT    serve the board's serial port over the network with\n"
         "                          ser2net on 127.0.0.1: raw TCP on PORT\n"
         "                          (socket://127.0.0.1:PORT) and RFC 2217 on PORT + 1\n"
         "                          (rfc2217://127.0.0.1:PORT+1)\n"
         "  -h, --help              show this text\n"
         "      --version           show the program's version\n\n"
         "An option's value follows it or an '=' (--cable-length=30); a value that\n"
         "starts with '-' takes the '='.\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The whole answer of --help and --version: a standard output that refuses
  // it (a full disk) ends with 1.  "--" ends the options.
  auto answered = [] {
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0) return phylab::cli::kExitOk;
    std::cerr << "phylab-sim: cannot write to standard output\n";
    return phylab::cli::kExitFailed;
  };
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      print_usage(std::cout);
      return answered();
    }
    if (arg == "--version") {
      std::cout << "phylab-sim " << phylab::kVersion << "\n";
      return answered();
    }
  }
  const BoardTcp board_tcp = take_board_tcp(args);
  phylab::sim::BenchOptionsResult parsed = phylab::sim::parse_bench_options(args);
  if (!board_tcp.error.empty()) {
    parsed.ok = false;
    parsed.error = board_tcp.error;
  }
  if (parsed.ok && !parsed.rest.empty()) {
    parsed.ok = false;
    parsed.error = phylab::looks_like_option(parsed.rest.front())
                       ? "unknown option '" + parsed.rest.front() + "'"
                       : "unexpected argument '" + parsed.rest.front() + "' (the program takes options only)";
  }
  if (!parsed.ok) {
    std::cerr << "phylab-sim: " << phylab::printable_text(parsed.error) << "\nTry 'phylab-sim --help'.\n";
    return phylab::cli::kExitUsage;
  }

  // The signals are taken synchronously by this thread; block them before
  // any bench thread starts so none of those receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (board_tcp.port != 0 && phylab::sim::Ser2netServer::program().empty()) {
    std::cerr << "phylab-sim: --board-tcp serves the board through ser2net, which is not installed "
                 "(Debian package ser2net)\n";
    return phylab::cli::kExitFailed;
  }
  phylab::sim::Bench bench(parsed.options);
  std::string error;
  if (!bench.start(&error)) {
    std::cerr << "phylab-sim: cannot start the bench: " << phylab::printable_text(error) << "\n";
    return phylab::cli::kExitFailed;
  }
  phylab::sim::Ser2netServer board_server;
  if (board_tcp.port != 0 &&
      !board_server.start(bench.serial_path(), board_tcp.port, board_tcp.port + 1, &error)) {
    std::cerr << "phylab-sim: cannot serve the board over the network: " << phylab::printable_text(error) << "\n";
    bench.stop();
    return phylab::cli::kExitFailed;
  }
  print_connection(std::cout, bench);
  if (board_server.running()) {
    std::ostringstream out;
    out << "board over the network (ser2net, one client at a time): " << board_server.socket_url() << " (raw TCP), "
        << board_server.rfc2217_url() << " (RFC 2217)\n"
        << "  " << shell_word(sibling_program("phylab-cli")) << " --port " << board_server.rfc2217_url()
        << " --chassis " << bench.chassis_address() << ":" << bench.chassis_port() << " --slot "
        << bench.options().chassis_slot << " --smartbits-lib " << shell_word(phylab::sim_library_path())
        << " summary\n";
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) std::cout << phylab::printable_text(line) << "\n";
    std::cout.flush();
  }

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  board_server.stop();
  bench.stop();
  std::cout << "phylab-sim: stopped" << std::endl;
  return phylab::cli::kExitOk;
}
