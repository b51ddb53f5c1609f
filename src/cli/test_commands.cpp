// loopback and prbs: the loopback and PRBS halves of the "LPBK/ PRBS" page.
#include <array>
#include <memory>
#include <string_view>

#include "cli/command_args.h"
#include "cli/command_result.h"
#include "cli/page_commands.h"
#include "pages/summary_page.h"
#include "pages/loopback_prbs_page.h"

namespace phylab::cli {

namespace {

// ---- loopback ----

// Command-line names of the loopback options, index order.
constexpr std::array<std::string_view, kLoopbackModeCount> kLoopbackNames{
    "normal", "pcs-input", "pcs-output", "digital", "analog", "reverse", "mii"};

std::string loopback_name_list() {
  std::string text;
  for (size_t i = 0; i < kLoopbackNames.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == kLoopbackNames.size() ? " or " : ", ") + std::string(kLoopbackNames[i]);
  }
  return text;
}

// The option's caption as the page shows it, without the trailing blank
// "PCS Input " carries.
std::string mode_caption(int mode) {
  std::string text(loopback_mode_caption(mode));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int loopback_read(CommandContext& context) {
  RegisterTrace trace(context.session.register_access());
  const LoopbackReadBack back = read_loopback_mode(trace);
  CommandResult result(context, "loopback");
  std::optional<std::string> mode;
  if (back.read_ok) mode = back.selected_mode ? mode_caption(*back.selected_mode) : "none of the options";
  result.fact("mode", "Loopback", mode, kRegBiscr, trace);
  if (result.json()) {
    result.doc().key("mode_name");
    if (back.read_ok && back.selected_mode) {
      result.doc().value(kLoopbackNames[static_cast<size_t>(*back.selected_mode)]);
    } else {
      result.doc().null();
    }
  }
  result.fact("tx_enable", "TX Enable",
              back.read_ok ? std::optional<std::string>(back.tx_enable_checked ? "on" : "off") : std::nullopt,
              kRegBiscr, trace);
  result.add_trace(trace);
  return result.finish();
}

// The page's Update with one option selected: exactly its writes, nothing
// read back afterwards.
int loopback_set(CommandContext& context, int mode, bool tx_enable) {
  RegisterTrace trace(context.session.register_access());
  const int status = update_loopback_mode(trace, mode, tx_enable);
  CommandResult result(context, "loopback set");
  result.member("mode", "Loopback", mode_caption(mode));
  if (result.json()) result.doc().field("mode_name", kLoopbackNames[static_cast<size_t>(mode)]);
  result.member("tx_enable", "TX Enable", tx_enable ? "on" : "off");
  if (status != 0) result.error("the loopback mode was not set completely");
  result.add_trace(trace);
  return result.finish();
}

// ---- prbs ----

inline constexpr const char* kDefaultPrbsNumber = "10";  // both boxes of the page start with it

// The speed caption of the Summary page, which the byte estimate follows.
std::string speed_caption(RegisterAccess& phy) { return refresh_summary(phy).speed_summary.text; }

void show_prbs_view(CommandResult& result, const PrbsTest& prbs) {
  const PrbsView& view = prbs.view();
  result.member("state", "PRBS", view.running ? "running" : "stopped");
  if (result.json()) {
    result.doc().field("running", view.running).field("run_caption", view.run_caption);
  }
}

void show_prbs_counts(CommandResult& result, const PrbsTest& prbs, const RegisterTrace& trace) {
  const PrbsView& view = prbs.view();
  const bool latched = trace.read_value(kRegBicsr1).has_value();
  result.fact("error_count", "Bit Error Counter",
              latched ? std::optional(view.error_text.empty() ? std::string("0") : view.error_text) : std::nullopt,
              kRegBicsr1, trace);
  result.member("byte_estimate", "Estimated Byte Count",
                view.byte_estimate_text.empty() ? std::string("0") : view.byte_estimate_text);
}

int prbs_start(CommandContext& context, const std::string& length, const std::string& gap) {
  RegisterTrace trace(context.session.register_access());
  PrbsTest prbs(trace);
  const std::string why = prbs.run_stop_prbs({length, gap});
  CommandResult result(context, "prbs start");
  show_prbs_view(result, prbs);
  result.member("packet_length", "Packet length (bytes)", length);
  result.member("ipg", "IPG (bytes)", gap);
  if (!why.empty()) result.error(why);
  result.add_trace(trace);
  return result.finish();
}

int prbs_stop(CommandContext& context) {
  RegisterTrace trace(context.session.register_access());
  PrbsTest prbs(trace);
  const std::string why = prbs.stop_prbs();
  CommandResult result(context, "prbs stop");
  show_prbs_view(result, prbs);
  if (!why.empty()) result.error(why);
  result.add_trace(trace);
  return result.finish();
}

// Status and clear: the page's read-back (running from the checker lock,
// length, gap), then one refresh as the PRBS timer makes it.
void show_prbs_page(CommandResult& result, PrbsTest& prbs, const PrbsReadBack& back, const RegisterTrace& trace) {
  show_prbs_view(result, prbs);
  result.fact("packet_length", "Packet length (bytes)", back.packet_length_text, kRegBicsr2, trace);
  result.fact("ipg", "IPG (bytes)", back.ipg_text, kRegBicsr1, trace);
  show_prbs_counts(result, prbs, trace);
}

int prbs_status(CommandContext& context, std::optional<double> watch, bool clear) {
  RegisterTrace trace(context.session.register_access());
  PrbsTest prbs(trace);  // one page state for the whole watch, as the window keeps it
  auto refresh = [&](bool watching) {
    trace.clear();
    const PrbsReadBack back = prbs.read_prbs_page();
    const std::string speed = speed_caption(trace);
    if (clear) {
      prbs.clear_prbs_counters(speed);
    } else {
      prbs.update_prbs_status(speed);
    }
    CommandResult result(context, clear ? "prbs clear" : "prbs status", watching);
    if (watching) result.add_time();
    show_prbs_page(result, prbs, back, trace);
    result.add_trace(trace);
    return result.finish();
  };
  return run_refreshes(context, watch, [&](bool watching) {
    const int status = refresh(watching);
    clear = false;  // a watch after a clear counts on from it
    return status;
  });
}

}  // namespace

std::string parse_loopback_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("loopback", args, {{"--tx-enable"}}); !e.empty()) return e;
  o.json = o.json || a.json();
  const auto& words = a.words();
  if (words.size() > 1) return "loopback takes one mode at most, got '" + words[1] + "'";
  if (words.empty()) {
    if (a.has("--tx-enable")) return "--tx-enable needs the mode mii";
    o.action = loopback_read;
    return {};
  }
  int mode = -1;
  for (size_t i = 0; i < kLoopbackNames.size(); ++i) {
    if (words.front() == kLoopbackNames[i]) mode = static_cast<int>(i);
  }
  if (mode < 0) return "loopback: expected " + loopback_name_list() + ", got '" + words.front() + "'";
  const bool tx = a.has("--tx-enable");
  // The page enables TX Enable only while MII is selected.
  if (tx && !tx_enable_enabled(mode)) return "--tx-enable needs the mode mii";
  o.action = [mode, tx](CommandContext& c) { return loopback_set(c, mode, tx); };
  return {};
}

std::string parse_prbs_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("prbs", args, {{"--length", true}, {"--gap", true}, {"--watch", true}}); !e.empty())
    return e;
  o.json = o.json || a.json();
  const auto& words = a.words();
  if (words.empty()) return "prbs needs start, stop, clear or status";
  const std::string& sub = words.front();
  if (words.size() > 1) return "prbs " + sub + " takes options only, got '" + words[1] + "'";
  const bool start = sub == "start";
  const bool status = sub == "status";
  if (!start && (a.has("--length") || a.has("--gap"))) return "--length and --gap belong to prbs start";
  if (!status && a.has("--watch")) return "--watch belongs to prbs status";

  if (start) {
    // The limits the page states beside its boxes.
    const std::string length = a.value("--length").value_or(kDefaultPrbsNumber);
    const std::string gap = a.value("--gap").value_or(kDefaultPrbsNumber);
    if (!parse_whole_number(length, 5, 2047)) return "--length: expected bytes from 5 to 2047, got '" + length + "'";
    if (!parse_whole_number(gap, 1, 255)) return "--gap: expected bytes from 1 to 255, got '" + gap + "'";
    o.action = [length, gap](CommandContext& c) { return prbs_start(c, length, gap); };
  } else if (sub == "stop") {
    o.action = prbs_stop;
  } else if (sub == "clear") {
    o.action = [](CommandContext& c) { return prbs_status(c, std::nullopt, true); };
  } else if (status) {
    std::optional<double> watch;
    if (const auto text = a.value("--watch")) {
      watch = parse_watch_seconds(*text);
      if (!watch) return "--watch: expected seconds from 0.1 to 86400, got '" + *text + "'";
    }
    o.action = [watch](CommandContext& c) { return prbs_status(c, watch, false); };
  } else {
    return "prbs: expected start, stop, clear or status, got '" + sub + "'";
  }
  return {};
}

}  // namespace phylab::cli
