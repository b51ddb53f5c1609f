// Named benches: an INI file in the per-user configuration folder that names
// each bench of a lab once (its board port, its chassis and slot, the chassis
// library, a line that says what it is), so a user types `--bench chamber-2`
// instead of the four of them.  Every front end reads it here.
//
//   # comments start with '#' or ';'
//   [chamber-2]
//   port = rfc2217://lab-pi-7:4001
//   chassis = 10.0.0.9
//   slot = 2
//   chassis_library = /opt/smartbits/libsmartbits.so
//   description = DUT rev B in the temperature chamber
//
// port is required; chassis, slot (1 to 4, needs chassis), chassis_library
// and description may be left out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace phylab {

// Names another bench file than the one in the configuration folder.
inline constexpr const char* kBenchFileEnv = "PHYLAB_BENCH_FILE";

struct NamedBench {
  std::string name;
  std::string port;               // the board's serial port: a device or rfc2217:// / socket://
  std::string chassis;            // IP[:PORT]; empty: no chassis
  int slot = 0;                   // 1 to 4; 0: not given
  std::string chassis_library;    // empty: the usual one
  std::string description;
  int line = 0;                   // where its section starts in the file
};

struct BenchFile {
  std::filesystem::path path;
  bool exists = false;            // a missing file is read as one without benches
  std::vector<NamedBench> benches;
  std::string error;              // "FILE:LINE: why" when the file was refused; no benches then

  bool ok() const { return error.empty(); }
  const NamedBench* find(std::string_view name) const;
  // "chamber-2, rack-1", or "none" for a file without benches.
  std::string names() const;
  // Why `name` is not a bench of this file, naming the file and the benches it has.
  std::string unknown_bench_error(std::string_view name) const;
};

// $PHYLAB_BENCH_FILE when set, else $XDG_CONFIG_HOME/phylab/benches.ini when
// that is an absolute path, else ~/.config/phylab/benches.ini.
std::filesystem::path bench_file_path();

// Reads the file at `path` (missing: no benches, exists false).
BenchFile read_bench_file(const std::filesystem::path& path);
// Reads `text` as the file at `path` says it (for the messages).
BenchFile parse_bench_file(std::string_view text, const std::filesystem::path& path);

// A chassis address as every front end takes it: an IPv4 address in dotted
// decimal, then optionally ':' and a TCP port from 1 to 65535.
bool valid_chassis_address(const std::string& text);

}  // namespace phylab
