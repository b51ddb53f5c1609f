// phylab-cli's "results" command: the station's and the line's records.
//   results list [--serial SN] [--station S] [--since T] [--verdict V]
//   results show ID|SN
//   results yield [--by station|day|limits]
//   results pareto
//   results sync
// Each takes --results URL (an SQLite file or postgresql://...; default the
// station's results.sqlite in the data folder) and --json.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "report/report_model.h"
#include "results/station.h"

namespace phylab::cli {

// Where and under which names `report --serial` stores its record.
using results::RecordTarget;
using results::default_operator_name;
using results::default_station_name;

// Stores the report's record (or spools it when its server is out of
// reach), saying so on `err`.  False when it could be neither: the record
// is lost and `err` says why.
bool store_report_record(const report::Report& report, const RecordTarget& target, const std::string& files,
                         std::ostream& err);

struct CliOptions;
std::string parse_results_command(const std::vector<std::string>& args, CliOptions& options);

// --results as report and results read it: empty is the station's file.
// Empty on success, else the usage error.
std::string check_results_location(const std::string& location);

}  // namespace phylab::cli
