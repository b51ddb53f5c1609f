// phylab-cli's "benches" command: the benches of the bench file
// (session/bench_file.h), each checked in a process of its own against one
// deadline: the board answers on its port, the chassis answers at its
// address, and the PHY is found on the chassis slot.
//   benches [NAME ...] [--no-check] [--timeout SECONDS]
#pragma once

#include <string>
#include <vector>

namespace phylab::cli {

struct CliOptions;
std::string parse_benches_command(const std::vector<std::string>& args, CliOptions& options);

}  // namespace phylab::cli
