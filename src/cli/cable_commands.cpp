// cable-length and tdr: the CD page's two Run buttons.
#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>
#include <vector>
#include <string_view>

#include "cli/command_args.h"
#include "cli/command_result.h"
#include "cli/page_commands.h"
#include "pages/cable_tests.h"
#include "phy/register_addresses.h"
#include "report/result_json.h"

namespace phylab::cli {

namespace {

// Both commands add this error whenever the context reports a stop, on top of any error the result
// already has.
constexpr const char* kStoppedByCtrlC = "stopped by Ctrl-C";

// The shortest text that reads back as `value`, whatever the locale.
std::string shortest_text(double value) {
  // std::to_chars with no format or precision writes the shortest text that parses back to the
  // same double; result.ptr marks where that text ends in the buffer.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The CD page's logic with its reads reported into `reads`, in order.
struct CableRun {
  explicit CableRun(Session& session) : diagnostics(session.chassis(), session.board(), session.selections()) {
    // The hook fires on every register read the diagnostics make, so `reads` keeps the whole
    // sequence in order, failed reads included as nullopt.
    diagnostics.on_register_read = [this](int reg, std::optional<uint16_t> value) {
      reads.emplace_back(static_cast<uint16_t>(reg), value);
    };
  }
  void report_reads(CommandResult& result) const {
    for (const auto& [address, value] : reads) result.add_read(address, value);
  }
  // Searches from the newest entry, so the latest read of an address wins; a failed read and an
  // address never read both give nullopt.
  std::optional<uint16_t> last_read(uint16_t address) const {
    for (auto it = reads.rbegin(); it != reads.rend(); ++it) {
      if (it->first == address) return it->second;
    }
    return std::nullopt;
  }

  CableDiagnostics diagnostics;
  std::vector<std::pair<uint16_t, std::optional<uint16_t>>> reads;
};

int cable_length(CommandContext& context) {
  CableRun run(context.session);
  context.start_progress("cable-length: measuring");
  // The progress line runs only around the measurement, so it is finished before any result text
  // is written.
  run.diagnostics.run_alcd();
  context.finish_progress();
  const CdState& view = run.diagnostics.view();

  CommandResult result(context, "cable-length");
  const bool measured = view.cable_length_m.has_value();
  // The failure text goes out as the JSON note and, when no length was measured, also as the error
  // message.
  const std::optional<std::string> note =
      view.cable_length_failure ? std::optional<std::string>(cable_length_failure_text(*view.cable_length_failure))
                                : std::nullopt;
  if (result.json()) {
    result.number("length_m", "Cable Length", view.cable_length_m ? std::optional<double>(*view.cable_length_m) : std::nullopt);
  } else {
    // No failure recorded and no length gives an empty value; the two link failures read "no 100M
    // link" and any other failure reads "no result".
    result.labelled("Cable Length", measured ? cable_length_text(*view.cable_length_m) + " m"
                                    : !view.cable_length_failure ? std::string()
                                    : *view.cable_length_failure == CableLengthFailure::no_link_after_tdr ||
                                              *view.cable_length_failure == CableLengthFailure::no_100m_link
                                        ? "no 100M link"
                                        : "no result");
  }
  result.json_only("note", note);
  // The receive channel is shown only when PHYSTS was read successfully during the run; the pair
  // letter itself comes from view.mdix, and the fact is tied to the PHYSTS address.
  const std::optional<uint16_t> physts = run.last_read(regs::kPhysts);
  result.fact("receive_channel", "Receive Channel",
              physts ? std::optional(std::string(1, receive_pair(view.mdix))) : std::nullopt, regs::kPhysts);
  run.report_reads(result);
  // A missing length always makes the command fail, with the failure's own text when there is one.
  if (!measured) result.error(note ? *note : "no cable length");
  if (context.interrupted()) result.error(kStoppedByCtrlC);
  return result.finish();
}

int tdr(CommandContext& context, bool averaging) {
  CableRun run(context.session);
  context.start_progress(averaging ? "tdr --average: running" : "tdr: running");
  run.diagnostics.run_tdr(averaging);
  context.finish_progress();
  const CdState& view = run.diagnostics.view();
  const bool ok = view.tdr.has_value();
  // Copied out so the JSON and text branches print the same lines; it stays empty when the test
  // did not finish.
  const std::vector<std::string> explanation = ok ? view.tdr->messages : std::vector<std::string>{};

  CommandResult result(context, "tdr");
  if (result.json()) {
    // The test's pulse count, as the report writes it; what each pair shows.
    JsonWriter& doc = result.doc();
    // Averaging is written as the pulse count: 6 with --average, 1 without.
    doc.field("averaging", averaging ? 6 : 1).field("finished", ok);
    doc.key("pairs").begin_array();
    if (ok) {
      write_cable_finding(doc, "A", view.tdr->channels[0]);
      write_cable_finding(doc, "B", view.tdr->channels[1]);
    }
    doc.end_array();
    doc.key("explanation").begin_array();
    for (const std::string& line : explanation) doc.value(line);
    doc.end_array();
  } else {
    result.labelled("TDR", ok ? "Test is OK" : "Test Fail");
    // What each pair shows, as the JSON has it: a distance and an amplitude
    // only where a fault is.
    if (ok) {
      std::vector<std::array<std::string, 4>> rows = {{"Pair", "Distance (m)", "Amplitude", "Kind"}};
      const char* const pairs[] = {"A", "B"};
      for (size_t k = 0; k < 2; ++k) {
        const TdrChannelFinding& finding = view.tdr->channels[k];
        // A pair with no fault has no distance or amplitude, shown as "-".
        rows.push_back({pairs[k], finding.distance_m ? shortest_text(*finding.distance_m) : "-",
                        finding.amplitude ? shortest_text(*finding.amplitude) : "-", tdr_finding_name(finding.kind)});
      }
      // Each column is as wide as its longest cell; every cell except the last is padded to that
      // width plus two spaces. For example, column 0 is 4 wide ("Pair"), so "A" gets 4 - 1 + 2 = 5
      // spaces after it.
      std::array<size_t, 4> width{};
      for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
      }
      for (const auto& row : rows) {
        std::string text;
        for (size_t c = 0; c < row.size(); ++c) {
          text += row[c];
          if (c + 1 < row.size()) text += std::string(width[c] - row[c].size() + 2, ' ');
        }
        result.line(text);
      }
    }
    for (const std::string& line : explanation) result.line(line);
  }
  run.report_reads(result);
  // Any unfinished test fails the command, whatever was printed above.
  if (!ok) {
    result.error(
        "Test Fail: the PHY did not finish the reflectometry test within 2 seconds, reported Diagnostic Fail, or "
        "could not be reached");
  }
  if (context.interrupted()) result.error(kStoppedByCtrlC);
  return result.finish();
}

}  // namespace

std::string parse_cable_length_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  // The empty option list means any flag that CommandArgs does not handle itself is refused here.
  if (std::string e = a.read("cable-length", args, {}); !e.empty()) return e;
  if (!a.words().empty()) return "cable-length takes no arguments, got '" + a.words().front() + "'";
  // The flag is ORed in, so a --json given before the command name stays on.
  o.json = o.json || a.json();
  o.action = cable_length;
  return {};
}

std::string parse_tdr_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("tdr", args, {{"--average", ""}}); !e.empty()) return e;
  if (!a.words().empty()) return "tdr takes no arguments, got '" + a.words().front() + "'";
  o.json = o.json || a.json();
  const bool averaging = a.has("--average");
  // averaging is captured by value, so the action keeps the flag after `a` is gone.
  o.action = [averaging](CommandContext& c) { return tdr(c, averaging); };
  return {};
}

}  // namespace phylab::cli
