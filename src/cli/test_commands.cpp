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
  if (status != 0) {
    // Not the mode asked for: what the PHY holds now, when it answers.
    const LoopbackReadBack back = read_loopback_mode(trace);
    std::optional<std::string> held;
    if (back.read_ok) held = back.selected_mode ? mode_caption(*back.selected_mode) : "none of the options";
    result.member("mode", "Loopback", held);
    if (result.json()) {
      if (back.read_ok && back.selected_mode) {
        result.doc().field("mode_name", kLoopbackNames[static_cast<size_t>(*back.selected_mode)]);
      } else {
        result.doc().null_field("mode_name");
      }
    }
    result.member("tx_enable", "TX Enable",
                  back.read_ok ? std::optional<std::string>(back.tx_enable_checked ? "on" : "off") : std::nullopt);
    result.error("the loopback mode was not set completely");
    result.add_trace(trace);
    return result.finish();
  }
  result.member("mode", "Loopback", mode_caption(mode));
  if (result.json()) result.doc().field("mode_name", kLoopbackNames[static_cast<size_t>(mode)]);
  result.member("tx_enable", "TX Enable", tx_enable ? "on" : "off");
  result.add_trace(trace);
  return result.finish();
}

// ---- prbs ----

// The speed caption of the Summary page, which the byte estimate follows.
std::string speed_caption(RegisterAccess& phy) { return refresh_summary(phy).speed_summary.text; }

// start and stop: the state the page's button shows after the click.  After
// a failure, the generator as the PHY holds it (BISCR as read before the
// failed write; none when that read failed too).
void show_prbs_view(CommandResult& result, const PrbsTest& prbs, bool failed, const RegisterTrace& trace) {
  const PrbsView& view = prbs.view();
  std::optional<bool> running = view.running;
  if (failed) {
    const auto biscr = trace.read_value(kRegBiscr);
    running = biscr ? std::optional<bool>((*biscr & 0x1000) != 0) : std::nullopt;
  }
  result.member("state", "PRBS", running ? std::optional<std::string>(*running ? "running" : "stopped") : std::nullopt);
  if (result.json()) {
    if (running) {
      result.doc().field("running", *running);
    } else {
      result.doc().null_field("running");
    }
    result.doc().field("run_caption", view.run_caption);
  }
}

// The value of the last write of `address` the PHY took, as a decimal text
// of `mask`'s bits; none when it was not written.
std::optional<std::string> written_number(const RegisterTrace& trace, uint16_t address, uint16_t mask) {
  std::optional<std::string> text;
  for (const RegisterAccessRecord& r : trace.records()) {
    if (r.write && r.address == address) text = r.ok ? std::optional(std::to_string(r.value & mask)) : std::nullopt;
  }
  return text;
}

int prbs_start(CommandContext& context, std::optional<uint32_t> length, std::optional<uint32_t> gap) {
  RegisterTrace trace(context.session.register_access());
  PrbsTest prbs(trace);
  const std::string why = prbs.start_prbs(length, gap);
  CommandResult result(context, "prbs start");
  show_prbs_view(result, prbs, !why.empty(), trace);
  // What went into the PHY (a length or gap not given is the one it held),
  // N/A when it was not written.
  result.member("packet_length", "Packet length (bytes)", written_number(trace, kRegPrbsPacketLength, 0x7FF));
  result.member("ipg", "IPG (bytes)", written_number(trace, kRegBicsr1, 0xFF));
  if (!why.empty()) result.error(why);
  result.add_trace(trace);
  return result.finish();
}

int prbs_stop(CommandContext& context) {
  RegisterTrace trace(context.session.register_access());
  PrbsTest prbs(trace);
  const std::string why = prbs.stop_prbs();
  CommandResult result(context, "prbs stop");
  show_prbs_view(result, prbs, !why.empty(), trace);
  if (!why.empty()) result.error(why);
  result.add_trace(trace);
  return result.finish();
}

// Status and clear: what the PHY is doing (the generator and the checker's
// lock apart), the page's read-back (length, gap) and the counts.
// `refreshed`: the page's count was refreshed (latched); otherwise the count
// is the chip's as latched last.
void show_prbs_page(CommandResult& result, PrbsTest& prbs, const PrbsReadBack& back, const RegisterTrace& trace,
                    bool refreshed) {
  const PrbsView& view = prbs.view();
  const auto biscr = trace.read_value(kRegBiscr);
  std::optional<std::string> state;
  if (back.generator_on) state = *back.generator_on ? "running" : "stopped";
  result.member("state", "PRBS", state);
  if (result.json()) {
    if (back.generator_on) {
      result.doc().field("running", *back.generator_on);
    } else {
      result.doc().null_field("running");
    }
    result.doc().field("run_caption", view.run_caption);
  }
  result.fact("generator", "Generator",
              back.generator_on ? std::optional<std::string>(*back.generator_on ? "on" : "off") : std::nullopt,
              kRegBiscr, biscr);
  result.fact("checker", "Checker",
              back.checker_locked ? std::optional<std::string>(*back.checker_locked ? "locked" : "not locked")
                                  : std::nullopt,
              kRegBiscr, biscr);
  result.fact("packet_length", "Packet length (bytes)", back.packet_length_text, kRegBicsr2, trace);
  result.fact("ipg", "IPG (bytes)", back.ipg_text, kRegBicsr1, trace);
  std::optional<std::string> count;
  if (refreshed && trace.read_value(kRegBicsr1)) {
    count = view.error_text.empty() ? std::string("0") : view.error_text;
  } else if (!refreshed && back.latched_error_count) {
    count = std::to_string(*back.latched_error_count);
  }
  result.fact("error_count", "Bit Error Counter", count, kRegBicsr1, trace);
  result.member("byte_estimate", "Estimated Byte Count",
                view.byte_estimate_text.empty() ? std::string("0") : view.byte_estimate_text);
}

// `prbs status` writes nothing while the generator is stopped: it only
// reads, and the error count is the one the chip latched last.  While the
// generator runs it refreshes as the page's timer does, which latches the
// count (BICSR1 bit 15) to read it.  `prbs clear` is the page's Clear.
int prbs_status(CommandContext& context, std::optional<double> watch, bool clear) {
  RegisterTrace trace(context.session.register_access());
  PrbsTest prbs(trace);  // one page state for the whole watch, as the window keeps it
  auto refresh = [&](bool watching) {
    trace.clear();
    const PrbsReadBack back = prbs.read_prbs_page();
    const bool refreshed = clear || back.generator_on.value_or(false);
    if (clear) {
      prbs.clear_prbs_counters(speed_caption(trace));
    } else if (refreshed) {
      prbs.update_prbs_status(speed_caption(trace));
    }
    CommandResult result(context, clear ? "prbs clear" : "prbs status", watching);
    if (watching) result.add_time();
    show_prbs_page(result, prbs, back, trace, refreshed);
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
    // The limits the page states beside its boxes; one not given keeps what
    // the PHY holds, as the boxes show it after the page's read-back.
    std::optional<uint32_t> length, gap;
    if (const auto text = a.value("--length")) {
      const auto n = parse_whole_number(*text, 5, 2047);
      if (!n) return "--length: expected bytes from 5 to 2047, got '" + *text + "'";
      length = static_cast<uint32_t>(*n);
    }
    if (const auto text = a.value("--gap")) {
      const auto n = parse_whole_number(*text, 1, 255);
      if (!n) return "--gap: expected bytes from 1 to 255, got '" + *text + "'";
      gap = static_cast<uint32_t>(*n);
    }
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
