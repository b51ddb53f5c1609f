// phylab-sim: the simulated bench as a program of its own.  Prints where the
// board listens and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "util/version.h"

namespace {

void print_usage(std::ostream& out) {
  out << "Usage: phylab-sim [options]\n"
         "Runs the simulated bench: the evaluation board (FPGA, DUT and TS PHY cores)\n"
         "on a pseudo-terminal and the traffic-generator chassis on 127.0.0.1, until\n"
         "interrupted (Ctrl-C) or terminated.\n"
         "The board's USB device exists only inside a program started with --sim.\n\n"
         "Options:\n"
      << phylab::sim::bench_options_help() << "  -h, --help              show this text\n"
         "      --version           show the program's version\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      print_usage(std::cout);
      return 0;
    }
    if (arg == "--version") {
      std::cout << "phylab-sim " << phylab::kVersion << "\n";
      return 0;
    }
  }
  phylab::sim::BenchOptionsResult parsed = phylab::sim::parse_bench_options(args);
  if (parsed.ok && !parsed.rest.empty()) {
    parsed.ok = false;
    parsed.error = "unknown option '" + parsed.rest.front() + "'";
  }
  if (!parsed.ok) {
    std::cerr << "phylab-sim: " << parsed.error << "\nTry 'phylab-sim --help'.\n";
    return 2;
  }

  // The signals are taken synchronously by this thread; block them before
  // any bench thread starts so none of those receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  phylab::sim::Bench bench(parsed.options);
  std::string error;
  if (!bench.start(&error)) {
    std::cerr << "phylab-sim: cannot start the bench: " << error << "\n";
    return 1;
  }
  std::cout << "board serial: " << bench.serial_path() << "\n"
            << "chassis: " << bench.chassis_address() << ":" << bench.chassis_port() << " (DUT on slot "
            << bench.options().chassis_slot << ")" << std::endl;

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  bench.stop();
  std::cout << "phylab-sim: stopped" << std::endl;
  return 0;
}
