/*
 * Reads a limits file of "name = value" lines into a Limits value, and checks whether the PRBS
 * error-ratio bound can be shown in the run time given. kLimitTable drives both set_limit (parsing
 * and range checks) and describe_limits (printing), so a row added there is both read and listed.
 * parse_limits starts from the defaults, stops at the first bad line, then checks that the cable
 * length range is in order. read_limits_file reads the file and puts its path in front of parse
 * errors.
 */
#include "report/report_limits.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <algorithm>
#include <sstream>
#include <variant>

#include "util/number_text.h"
#include "util/whole_file_read.h"

namespace phylab::report {

namespace {

// One row per limit: the name in the file and the member it sets.
// One row per limit: the name in the file, the member it sets and the range
// a value must lie in (bools ignore it).
struct LimitRow {
  const char* name;
  // The member pointer's type picks how the text is parsed: as a double, as a whole number or as a
  // word; bool rows leave low and high at 0.
  std::variant<double Limits::*, int Limits::*, bool Limits::*> member;
  double low = 0.0;
  double high = 0.0;
};
// Ranges are inclusive at both ends; parse_limits looks names up here and describe_limits lists
// them in this order.
const LimitRow kLimitTable[] = {
    {"link_time_max_s", &Limits::link_time_max_s, 0.0, 600.0},
    {"link_hold_s", &Limits::link_hold_s, 0.0, 600.0},
    {"link_speed_min_mbps", &Limits::link_speed_min_mbps, 0, 100},
    {"link_full_duplex", &Limits::link_full_duplex},
    {"power_mode_normal", &Limits::power_mode_normal},
    {"prbs_errors_max", &Limits::prbs_errors_max, 0, 1000000000},
    {"prbs_ber_bound_max", &Limits::prbs_ber_bound_max, 0.0, 1.0},
    {"prbs_lock_losses_max", &Limits::prbs_lock_losses_max, 0, 1000000},
    {"cable_length_min_m", &Limits::cable_length_min_m, 0.0, 1000.0},
    {"cable_length_max_m", &Limits::cable_length_max_m, 0.0, 1000.0},
    {"reflectometry_faults_allowed", &Limits::reflectometry_faults_allowed},
    {"reflectometry_echo_max", &Limits::reflectometry_echo_max, 0.0, 1.0},
    {"traffic_lost_frames_max", &Limits::traffic_lost_frames_max, 0, 1000000},
    {"traffic_error_frames_max", &Limits::traffic_error_frames_max, 0, 1000000},
};

// Carriage returns are stripped as well, so files with CRLF line ends parse the same as LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string number_text(double value) { return limit_number_text(value); }

std::string range_text(const LimitRow& row) {
  return "expected a number from " + number_text(row.low) + " to " + number_text(row.high);
}

// Empty on success, else what is wrong with the value.
std::string set_limit(Limits& limits, const LimitRow& row, std::string_view text) {
  // std::from_chars accepts no leading whitespace or '+', and ptr != end rejects trailing text, so
  // "5 s" or "+5" fail; doubles must also be finite and inside [low, high].
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (auto p = std::get_if<double Limits::*>(&row.member)) {
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value) || value < row.low || value > row.high)
      return range_text(row);
    limits.*(*p) = value;
  } else if (auto p = std::get_if<int Limits::*>(&row.member)) {
    // Parsing into long long lets an over-large value such as 3000000000 for prbs_errors_max fail
    // the range check instead of overflowing int.
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc{} || ptr != end || value < row.low || value > row.high)
      return "expected a whole number from " + number_text(row.low) + " to " + number_text(row.high);
    limits.*(*p) = static_cast<int>(value);
  } else {
    auto b = std::get<bool Limits::*>(row.member);
    // Matching is case-sensitive: "True" or "YES" gives the error.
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

std::string limit_number_text(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

namespace {

// The report's PRBS packets: 1500 bytes with 12-byte gaps.
constexpr double kPayloadShare = 1500.0 / 1512.0;
// A run counts bits only between two looks that both saw the checker locked:
// the lock itself, and a look after each restart of the counter, cost a few
// milliseconds, so a run is given this much more time, and this share more.
constexpr double kLockAllowanceS = 0.1;
constexpr double kLockAllowanceShare = 0.02;

// With zero errors in n bits, the 95 % upper bound on the error ratio is -ln(0.05)/n, about 3.0/n.
double zero_error_bound() { return -std::log(0.05); }

}  // namespace

// For a bound of 1e-9 at 100 Mb/s: about 2.996e9 bits are needed, the payload rate is 100e6 ×
// 1500/1512 ≈ 99.2e6 b/s, checking takes ≈ 30.2 s, ×1.02 ≈ 30.8 s, +0.1 ≈ 30.9 s. A bound that is
// zero, negative or NaN fails the > test and gives infinity.
double prbs_seconds_needed(double ber_bound_max, int speed_mbps) {
  if (!(ber_bound_max > 0.0)) return std::numeric_limits<double>::infinity();
  const double bits_needed = zero_error_bound() / ber_bound_max;
  const double checking_s = bits_needed / (speed_mbps * 1e6 * kPayloadShare);
  return checking_s * (1.0 + kLockAllowanceShare) + kLockAllowanceS;
}

std::string check_limits_reachable(const Limits& limits, int prbs_seconds) {
  // With no error at all the 95 % upper bound of the bit error ratio is
  // -ln(0.05) / bits; a run checks at most the payload share of 100 Mb/s
  // while the checker holds its lock.
  if (limits.prbs_ber_bound_max <= 0.0)
    return "prbs_ber_bound_max = 0 cannot be shown by any run; give a bound above 0";
  // Reachability is always judged at 100 Mb/s, the fastest link, so a slower link can still fall
  // short at run time.
  const double seconds_needed = prbs_seconds_needed(limits.prbs_ber_bound_max, 100);
  if (seconds_needed <= prbs_seconds) return {};
  // Inverts prbs_seconds_needed: from a run length, the smallest bound a run with no errors can
  // show; the max keeps very short runs from giving a negative checking time.
  const auto reached = [](double seconds) {
    const double checking_s = std::max(0.0, (seconds - kLockAllowanceS) / (1.0 + kLockAllowanceShare));
    return phylab::number_text(zero_error_bound() / (100e6 * kPayloadShare * checking_s), 'g', 3);
  };
  const std::string bound = "prbs_ber_bound_max = " + number_text(limits.prbs_ber_bound_max);
  // Past kMaxPrbsSeconds no --prbs-seconds value helps, so no value is suggested; otherwise the
  // needed time is rounded up, e.g. 30.9 s gives 31.
  if (seconds_needed > kMaxPrbsSeconds)
    return bound + " cannot be shown within the longest PRBS run: " + std::to_string(kMaxPrbsSeconds) +
           " s per loopback mode reaches " + reached(kMaxPrbsSeconds) + " at best (100 Mb/s, no error)";
  return bound + " cannot be shown in " + std::to_string(prbs_seconds) + " s of PRBS per loopback mode (at best " +
         reached(prbs_seconds) + " at 100 Mb/s with no error); it needs --prbs-seconds " +
         std::to_string(static_cast<int>(std::ceil(seconds_needed))) + " or more";
}

// Each limit's current value as text, in table order; doubles use the same shortest form that
// parse_limits reads back.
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
  // A file saved by an editor that starts it with a UTF-8 byte order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int line_number = 0;
  size_t start = 0;
  // A trailing newline adds no empty last line, because the loop ends once start passes the text.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // '#' starts a comment anywhere in the line, so "link_hold_s = 5 # seconds" keeps only "5".
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(line_number);
    // Only the first '=' splits the line, so any further '=' stays in the value and fails in
    // set_limit.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      result.ok = false;
      result.error = where + ": expected 'name = value', got '" + std::string(line) + "'";
      return result;
    }
    const std::string_view name = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    const LimitRow* row = nullptr;
    // The loop does not stop at a match, so if the table held a name twice the last row would be
    // used. A name given twice in the file is simply set twice, and the later line wins.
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
  // Checked only after every line is read, so the two limits may come in either order. For
  // example, min 50 with max 10 fails here, though each value is in range. Out-of-order defaults
  // fail here too.
  if (result.limits.cable_length_min_m > result.limits.cable_length_max_m) {
    result.ok = false;
    result.error = "cable_length_min_m is above cable_length_max_m";
  }
  return result;
}

LimitsParse read_limits_file(const std::string& path, Limits defaults) {
  // Read errors are returned as the reader words them, with no prefix. Parse errors get the path
  // put in front, giving "path: line N: …".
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
