// traffic: the chassis packet generator and counters of the "LPBK/ PRBS"
// page's SMART BIT frame.
#include <array>
#include <cctype>
#include <string_view>

#include "cli/command_args.h"
#include "cli/command_result.h"
#include "cli/page_commands.h"
#include "report/result_json.h"
#include "chassis/smartbits_traffic.h"

namespace phylab::cli {

namespace {

// The entries of the page's lists; the command takes the same choices.
constexpr std::array<std::string_view, 4> kBurstCounts{"1", "10", "100", "1000"};
// The first entry of each list is the default when its option is left out: pattern AA, count 1,
// length 64.
constexpr std::array<std::string_view, 7> kPatterns{"AA", "55", "FF", "00", "RAND", "INCR", "DECR"};
constexpr std::array<std::string_view, 3> kLengths{"64", "650", "1514"};

// Joins the entries with ", " and puts " or " before the last, so kLengths gives "64, 650 or
// 1514"; with one entry it is just that entry.
template <size_t N>
std::string list_text(const std::array<std::string_view, N>& entries) {
  std::string text;
  for (size_t i = 0; i < N; ++i) text += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(entries[i]);
  return text;
}

// Exact, case-sensitive match: "064" is not "64", and "rand" only passes because the parser
// upper-cases the pattern first.
template <size_t N>
bool listed(const std::array<std::string_view, N>& entries, std::string_view text) {
  for (std::string_view entry : entries) {
    if (entry == text) return true;
  }
  return false;
}

// Whether the generator sends, as the button's colour shows it (its caption
// names the next click, not the state).
void show_transmit(CommandResult& result, const SmartBitsTraffic& traffic) {
  // The button's state is read back after the click, so "running" reflects what the generator did
  // rather than what was asked.
  result.flag("running", "Transmit", !traffic.transmit_idle(), "running", "stopped");
}

// "\"AA\"" as the page's list shows it: "AA".
std::string pattern_name(const std::string& entry) {
  // Strips one pair of quotes only when both ends carry one: "\"RAND\"" becomes "RAND", while a
  // lone quote character comes back unchanged.
  if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') return entry.substr(1, entry.size() - 2);
  return entry;
}

int traffic_start(CommandContext& context, const TransmitRequest& request) {
  // Set up before the click and read after it; any chassis failure text becomes a second error
  // after the click's own reason.
  ChassisFailures failures(context.session);
  SmartBitsTraffic traffic(context.session.chassis(), context.session.clock());
  const std::string why = traffic.smb_transmit_click(request);
  CommandResult result(context, "traffic start");
  // Count is null in continuous mode; stoi only sees entries of kBurstCounts and kLengths, as the
  // parser allows nothing else.
  const bool burst = request.mode == kModeSingleBurst;
  result.member("mode", "Mode", burst ? "burst" : "continuous");
  result.number("count", "Count", burst ? std::optional<double>(std::stoi(request.single_count)) : std::nullopt, "frames");
  result.member("pattern", "Pattern", pattern_name(request.pattern));
  result.number("length", "Length", std::stoi(request.pck_length), "bytes");
  show_transmit(result, traffic);
  if (!why.empty()) result.error(why);
  if (const std::string failed = failures.text(); !failed.empty()) result.error(failed);
  return result.finish();
}

// The stop half of the transmit button.
int traffic_stop(CommandContext& context) {
  ChassisFailures failures(context.session);
  SmartBitsTraffic traffic(context.session.chassis(), context.session.clock());
  // The stop is bracketed by progress output, and the transmit state is shown only after
  // smb_run(false).
  context.start_progress("traffic stop: stopping");
  traffic.reset_transmit_button();
  traffic.smb_run(false);
  context.finish_progress();
  CommandResult result(context, "traffic stop");
  show_transmit(result, traffic);
  if (const std::string failed = failures.text(); !failed.empty()) result.error(failed);
  return result.finish();
}

int traffic_counters(CommandContext& context, bool clear, std::optional<double> watch) {
  // One SmartBitsTraffic serves every refresh of a watch, while ChassisFailures is made anew each
  // pass, so each report carries only that pass's failures.
  SmartBitsTraffic traffic(context.session.chassis(), context.session.clock());
  return run_refreshes(context, watch, [&](bool watching) {
    ChassisFailures failures(context.session);
    // The parser refuses --clear with --watch, so a clear happens in a single run, never on every
    // tick.
    traffic.refresh_smb_counters(clear);
    const std::string failed = failures.text();
    CommandResult result(context, "traffic counters", watching);
    if (watching) result.add_time();
    // A counter block the chassis did not hand out is no count at all.
    const CounterSet counters = counter_set(traffic, traffic.counters_read());
    // JSON gets the whole set under "counters"; the labelled lines below pair each table caption
    // with the counter at the same index, "N/A" when it is absent.
    if (result.json()) {
      result.doc().key("counters");
      write_counter_set(result.doc(), counters);
    }
    for (size_t i = 0; i < kSmbCounterTable.size(); ++i) {
      result.labelled(kSmbCounterTable[i].caption, counters[i] ? std::to_string(*counters[i]) : std::string("N/A"));
    }
    result.json_only("cleared", clear);
    if (!failed.empty()) result.error(failed);
    return result.finish();
  });
}

}  // namespace

std::string parse_traffic_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("traffic", args,
                             {{"--mode", "continuous|burst"}, {"--count", "1|10|100|1000"}, {"--pattern", "AA|55|FF|00|RAND|INCR|DECR"}, {"--length", "64|650|1514"},
                              {"--clear", ""}, {"--watch", "SECONDS"}});
      !e.empty())
    return e;
  // ORed in so a JSON switch set before this parser stays on.
  o.json = o.json || a.json();
  const auto& words = a.words();
  if (words.empty()) return "traffic needs start, stop or counters";
  const std::string& sub = words.front();
  if (words.size() > 1) return "traffic " + sub + " takes options only, got '" + words[1] + "'";
  const bool start = sub == "start";
  const bool counters = sub == "counters";
  // Misplaced options fail before any value is checked, so "traffic stop --length 9" reports where
  // --length belongs, not its value.
  for (const char* option : {"--mode", "--count", "--pattern", "--length"}) {
    if (!start && a.has(option)) return std::string(option) + " belongs to traffic start";
  }
  for (const char* option : {"--clear", "--watch"}) {
    if (!counters && a.has(option)) return std::string(option) + " belongs to traffic counters";
  }

  if (start) {
    TransmitRequest request;
    // The command's "continuous" is stored as the literal "Continuous"; "burst" as
    // kModeSingleBurst.
    const std::string mode = a.value("--mode").value_or("continuous");
    if (mode != "continuous" && mode != "burst") return "--mode: expected continuous or burst, got '" + mode + "'";
    request.mode = mode == "burst" ? kModeSingleBurst : "Continuous";
    // In continuous mode the default count "1" is still filled in, but traffic_start shows no
    // count for it.
    if (a.has("--count") && mode != "burst") return "--count belongs to --mode burst";
    request.single_count = a.value("--count").value_or(std::string(kBurstCounts.front()));
    if (!listed(kBurstCounts, request.single_count))
      return "--count: expected " + list_text(kBurstCounts) + ", got '" + request.single_count + "'";
    std::string pattern = a.value("--pattern").value_or(std::string(kPatterns.front()));
    // Upper-cased before checking, so the error echoes the upper-cased text, e.g. "Rnd" is
    // reported as 'RND'.
    for (char& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!listed(kPatterns, pattern)) return "--pattern: expected " + list_text(kPatterns) + ", got '" + pattern + "'";
    // The quotes added here are what pattern_name strips for display.
    request.pattern = "\"" + pattern + "\"";  // as the page's list shows it
    request.pck_length = a.value("--length").value_or(std::string(kLengths.front()));
    if (!listed(kLengths, request.pck_length))
      return "--length: expected " + list_text(kLengths) + ", got '" + request.pck_length + "'";
    o.action = [request](CommandContext& c) { return traffic_start(c, request); };
  } else if (sub == "stop") {
    o.action = traffic_stop;
  } else if (counters) {
    std::optional<double> watch;
    if (const auto text = a.value("--watch")) {
      watch = parse_watch_seconds(*text);
      if (!watch) return "--watch: expected seconds from 0.1 to 86400, got '" + *text + "'";
    }
    const bool clear = a.has("--clear");
    // A clear inside a watch would reset the counters on every refresh.
    if (clear && watch) return "--clear and --watch exclude each other";
    o.action = [clear, watch](CommandContext& c) { return traffic_counters(c, clear, watch); };
  } else {
    return "traffic: expected start, stop or counters, got '" + sub + "'";
  }
  // An empty string means success, with o.action set.
  return {};
}

}  // namespace phylab::cli
