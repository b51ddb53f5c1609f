#include "report/report_limits.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <variant>

#include "util/whole_file_read.h"

namespace phylab::report {

namespace {

// One row per limit: the name in the file and the member it sets.
struct LimitRow {
  const char* name;
  std::variant<double Limits::*, int Limits::*, bool Limits::*> member;
};
const LimitRow kLimitTable[] = {
    {"link_time_max_s", &Limits::link_time_max_s},
    {"link_speed_min_mbps", &Limits::link_speed_min_mbps},
    {"link_full_duplex", &Limits::link_full_duplex},
    {"power_mode_normal", &Limits::power_mode_normal},
    {"prbs_errors_max", &Limits::prbs_errors_max},
    {"prbs_ber_bound_max", &Limits::prbs_ber_bound_max},
    {"cable_length_min_m", &Limits::cable_length_min_m},
    {"cable_length_max_m", &Limits::cable_length_max_m},
    {"reflectometry_faults_allowed", &Limits::reflectometry_faults_allowed},
    {"traffic_lost_frames_max", &Limits::traffic_lost_frames_max},
    {"traffic_error_frames_max", &Limits::traffic_error_frames_max},
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string number_text(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", value);
  return buf;
}

// Empty on success, else what is wrong with the value.
std::string set_limit(Limits& limits, const LimitRow& row, std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (auto p = std::get_if<double Limits::*>(&row.member)) {
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value) || value < 0.0) return "expected a number of 0 or more";
    limits.*(*p) = value;
  } else if (auto p = std::get_if<int Limits::*>(&row.member)) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc{} || ptr != end || value < 0) return "expected a whole number of 0 or more";
    limits.*(*p) = value;
  } else {
    auto b = std::get<bool Limits::*>(row.member);
    if (text == "true" || text == "yes" || text == "1") {
      limits.*b = true;
    } else if (text == "false" || text == "no" || text == "0") {
      limits.*b = false;
    } else {
      return "expected true or false";
    }
  }
  return {};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> describe_limits(const Limits& limits) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const LimitRow& row : kLimitTable) {
    std::string text;
    if (auto p = std::get_if<double Limits::*>(&row.member)) {
      text = number_text(limits.*(*p));
    } else if (auto p = std::get_if<int Limits::*>(&row.member)) {
      text = std::to_string(limits.*(*p));
    } else {
      text = limits.*std::get<bool Limits::*>(row.member) ? "true" : "false";
    }
    out.emplace_back(row.name, text);
  }
  return out;
}

LimitsParse parse_limits(std::string_view text, Limits defaults) {
  LimitsParse result;
  result.limits = defaults;
  int line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(line_number);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      result.ok = false;
      result.error = where + ": expected 'name = value', got '" + std::string(line) + "'";
      return result;
    }
    const std::string_view name = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    const LimitRow* row = nullptr;
    for (const LimitRow& r : kLimitTable) {
      if (name == r.name) row = &r;
    }
    if (!row) {
      result.ok = false;
      result.error = where + ": no limit named '" + std::string(name) + "'";
      return result;
    }
    if (std::string why = set_limit(result.limits, *row, value); !why.empty()) {
      result.ok = false;
      result.error = where + ": " + std::string(name) + ": " + why + ", got '" + std::string(value) + "'";
      return result;
    }
  }
  if (result.limits.cable_length_min_m > result.limits.cable_length_max_m) {
    result.ok = false;
    result.error = "cable_length_min_m is above cable_length_max_m";
  }
  return result;
}

LimitsParse read_limits_file(const std::string& path, Limits defaults) {
  const WholeFileText text = read_whole_file(path, "the limits file");
  if (!text.ok) {
    LimitsParse result;
    result.ok = false;
    result.error = text.error;
    return result;
  }
  LimitsParse result = parse_limits(text.text, defaults);
  if (!result.ok) result.error = path + ": " + result.error;
  return result;
}

}  // namespace phylab::report
