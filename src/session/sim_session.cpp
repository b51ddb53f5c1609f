/*
 * Starts the simulated bench inside the program and points session options at it. start_sim_bench
 * brings the bench up and moves the chassis to a free port if needed. point_session then fills the
 * options a Session is built from, including the chassis library path, which is resolved from
 * where the running program lives.
 */
#include "session/sim_session.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace phylab {

namespace fs = std::filesystem;

namespace {
constexpr const char* kSimLibraryFile = "libsmartbits-sim.so";

fs::path program_folder() {
  std::error_code ec;
  // /proc/self/exe names the running executable on Linux; if it can't be read, the folder is empty
  // and so never matches the build directory.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : exe.parent_path();
}
}  // namespace

std::string sim_library_path_for(const fs::path& program_folder) {
  std::error_code ec;
  const fs::path here = fs::weakly_canonical(program_folder, ec);
  const fs::path build_bin = fs::weakly_canonical(PHYLAB_BUILD_BIN_DIR, ec);
  if (!here.empty() && here == build_bin) return PHYLAB_SIM_LIBRARY_BUILD_PATH;
  const fs::path installed = program_folder / ".." / PHYLAB_INSTALL_LIBDIR / "phylab" / kSimLibraryFile;
  return fs::weakly_canonical(installed, ec).string();
}

std::string sim_library_path() { return sim_library_path_for(program_folder()); }

void SimBench::point_session(SessionOptions& options) const {
  options.port_name = bench->serial_path();
  options.usb_driver = &bench->usb();
  options.smartbits_library = sim_library_path();
  options.dut_phy_address = sim::BenchMdioBus::kDutAddress;
  options.ts_phy_address = sim::BenchMdioBus::kTsAddress;
  const sim::BenchOptions& given = bench->options();
  // default_seed is filled only when no seed was given, so the seed the bench started from can
  // still be named.
  options.simulated_bench = SessionOptions::SimulatedBench{
      given.given_text, given.seed_given ? std::nullopt : std::optional<uint64_t>(given.dut_scenario.seed)};
}

std::unique_ptr<SimBench> start_sim_bench(const sim::BenchOptions& options, std::string* error) {
  auto sim = std::make_unique<SimBench>();
  sim->bench = std::make_unique<sim::Bench>(options);
  std::string why;
  if (!sim->bench->start(&why)) {
    // A port of 0 already asks for any free port, so a failure there is final.
    if (options.chassis_port == 0) {
      if (error) *error = why;
      return nullptr;
    }
    // Most likely the chassis port is taken by another bench: any free one will do.
    sim::BenchOptions moved = options;
    moved.chassis_port = 0;
    sim->bench = std::make_unique<sim::Bench>(moved);
    if (!sim->bench->start(&why)) {
      if (error) *error = why;
      return nullptr;
    }
  }
  const uint16_t port = sim->bench->chassis_port();
  sim->chassis_address = sim->bench->chassis_address();
  // A chassis moved to, say, port 40123 gives its address followed by ":40123"; the usual port
  // adds nothing.
  if (port != sim::kChassisTcpPort) sim->chassis_address += ":" + std::to_string(port);
  return sim;
}

}  // namespace phylab
