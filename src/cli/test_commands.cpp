// loopback and prbs: the loopback and PRBS halves of the "LPBK/ PRBS" page.
#include <array>
#include <memory>
#include <string_view>

#include "cli/command_args.h"
#include "cli/command_result.h"
#include "cli/page_commands.h"
#include "pages/loopback_prbs_page.h"
#include "phy/register_addresses.h"
#include "registers/register_dump.h"

namespace phylab::cli {

namespace {

// ---- loopback ----

// Command-line names of the loopback options, index order: the JSON names
// with '-' for '_' (loopback_mode_of() takes either).
std::string loopback_name_list() {
  std::string text;
  for (int mode = 0; mode < kLoopbackModeCount; ++mode) {
    std::string word(loopback_mode_key(mode));
    for (char& c : word) {
      if (c == '_') c = '-';
    }
    text += (mode == 0 ? "" : mode + 1 == kLoopbackModeCount ? " or " : ", ") + word;
  }
  return text;
}

// The loopback mode as data and in words: "mode" its name ("pcs_input"),
// "mode_name" the option's title ("PCS Input"), "tx_enable".  None of the
// options: "mode" null, "mode_name" says so; an unread BISCR: all null.
void show_loopback(CommandResult& result, bool read_ok, std::optional<int> mode, std::optional<bool> tx_enable) {
  std::optional<std::string> key, title;
  if (read_ok) {
    if (mode) key = std::string(loopback_mode_key(*mode));
    title = mode ? loopback_mode_title(*mode) : "none of the options";
  }
  result.json_only("mode", key);
  result.member("mode_name", "Loopback", title);
  result.flag("tx_enable", "TX Enable", read_ok ? tx_enable : std::nullopt, "on", "off");
}

int loopback_read(CommandContext& context) {
  RegisterTrace trace(context.session.register_access());
  const LoopbackReadBack back = read_loopback_mode(trace);
  CommandResult result(context, "loopback");
  show_loopback(result, back.read_ok, back.selected_mode, back.tx_enable_checked);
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
    show_loopback(result, back.read_ok, back.selected_mode, back.tx_enable_checked);
    result.error("the loopback mode was not set completely");
    result.add_trace(trace);
    return result.finish();
  }
  show_loopback(result, true, mode, tx_enable);
  result.add_trace(trace);
  return result.finish();
}

// ---- prbs ----

// start and stop: whether the generator runs after the click.  After a
// failure, the generator as the PHY holds it (BISCR as read before the
// failed write; none when that read failed too).
void show_prbs_running(CommandResult& result, const PrbsTest& prbs, bool failed, const RegisterTrace& trace) {
  std::optional<bool> running = prbs.view().running;
  if (failed) {
    const auto biscr = trace.read_value(regs::kBiscr);
    running.reset();
    if (biscr) running = register_field_value(regs::kBiscr, "Packet Generation Enable", *biscr).value_or(0) != 0;
  }
  result.flag("running", "PRBS", running, "running", "stopped");
}

// The value of the last write of `address` the PHY took, `mask`'s bits;
// none when it was not written.
std::optional<double> written_number(const RegisterTrace& trace, uint16_t address, uint16_t mask) {
  std::optional<double> number;
  for (const RegisterAccessRecord& r : trace.records()) {
    if (r.write && r.address == address) number = r.ok ? std::optional<double>(r.value & mask) : std::nullopt;
  }
  return number;
}

int prbs_start(CommandContext& context, std::optional<uint32_t> length, std::optional<uint32_t> gap) {
  RegisterTrace trace(context.session.register_access());
  PrbsTest prbs(trace);
  const std::string why = prbs.start_prbs(length, gap);
  CommandResult result(context, "prbs start");
  show_prbs_running(result, prbs, !why.empty(), trace);
  // What went into the PHY (a length or gap not given is the one it held),
  // N/A when it was not written.
  result.number("packet_length", "Packet length", written_number(trace, regs::kPrbsPacketLength, 0x7FF), "bytes");
  result.number("ipg", "IPG", written_number(trace, regs::kBicsr1, 0xFF), "bytes");
  if (!why.empty()) result.error(why);
  result.add_trace(trace);
  return result.finish();
}

int prbs_stop(CommandContext& context) {
  RegisterTrace trace(context.session.register_access());
  PrbsTest prbs(trace);
  const std::string why = prbs.stop_prbs();
  CommandResult result(context, "prbs stop");
  show_prbs_running(result, prbs, !why.empty(), trace);
  if (!why.empty()) result.error(why);
  result.add_trace(trace);
  return result.finish();
}

// Status and clear: what the PHY is doing (the generator and the checker's
// lock apart), the page's read-back (length, gap) and the counts.
// `refreshed`: the page's count was refreshed (latched); otherwise the count
// is the chip's as latched last.
void show_prbs_page(CommandResult& result, const PrbsTest& prbs, const PrbsReadBack& back, const RegisterTrace& trace,
                    bool refreshed) {
  auto number = [](const std::optional<unsigned>& n) { return n ? std::optional<double>(*n) : std::nullopt; };
  result.flag("running", "Generator", back.generator_on, "running", "stopped");
  result.flag("checker_locked", "Checker", back.checker_locked, "locked", "not locked");
  result.number("packet_length", "Packet length", number(back.packet_length), "bytes");
  result.number("ipg", "IPG", number(back.ipg), "bytes");
  std::optional<unsigned> count;
  bool wrapped = false;
  if (refreshed && trace.read_value(regs::kBicsr1)) {
    count = prbs.last_error_count();
    wrapped = prbs.error_count_wrapped();
  } else if (!refreshed) {
    count = back.latched_error_count;
  }
  // A wrapped counter is no count: null, and the flag says why.
  if (wrapped) count.reset();
  result.number("error_count", "Bit errors", number(count));
  result.flag("error_count_wrapped", "Counter wrapped", wrapped, "yes (more than 255 errors)", "no");
  result.number("byte_estimate", "Estimated bytes checked", prbs.byte_estimate());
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
      prbs.clear_prbs_counters();
    } else if (refreshed) {
      prbs.update_prbs_status();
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
  if (std::string e = a.read("loopback", args, {{"--tx-enable", ""}}); !e.empty()) return e;
  o.json = o.json || a.json();
  const auto& words = a.words();
  if (words.size() > 1) return "loopback takes one mode at most, got '" + words[1] + "'";
  if (words.empty()) {
    if (a.has("--tx-enable")) return "--tx-enable needs the mode mii";
    o.action = loopback_read;
    return {};
  }
  const std::optional<int> given = loopback_mode_of(words.front());
  if (!given) return "loopback: expected " + loopback_name_list() + ", got '" + words.front() + "'";
  const int mode = *given;
  const bool tx = a.has("--tx-enable");
  // The page enables TX Enable only while MII is selected.
  if (tx && !tx_enable_enabled(mode)) return "--tx-enable needs the mode mii";
  o.action = [mode, tx](CommandContext& c) { return loopback_set(c, mode, tx); };
  return {};
}

std::string parse_prbs_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("prbs", args, {{"--length", "BYTES"}, {"--gap", "BYTES"}, {"--watch", "SECONDS"}}); !e.empty())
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
      const auto n = whole_number_in(*text, 5, 2047);
      if (!n) return out_of_range_error("--length", "bytes", 5, 2047, *text);
      length = static_cast<uint32_t>(*n);
    }
    if (const auto text = a.value("--gap")) {
      const auto n = whole_number_in(*text, 1, 255);
      if (!n) return out_of_range_error("--gap", "bytes", 1, 255, *text);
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
