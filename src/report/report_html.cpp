// The report as one HTML page: verdicts on top, then a part per section with
// its figures and pictures.  Everything is inline (style and SVG); the page
// has no scripts and loads nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/report_judgments.h"
#include "report/report_writers.h"
#include "registers/register_trace.h"
#include "util/number_text.h"

namespace phylab::report {

namespace {

// Replaces the four characters that end text or a double-quoted attribute; apostrophes pass
// through, and every attribute built here is double-quoted.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One decimal by default, used for pixel coordinates and durations.
std::string num(double value, const char* format = "%.1f") { return number_text(value, format); }

// The verdict's name doubles as its CSS class, so the badge colours in kStyle apply only to names
// matching .pass, .fail, .skipped, .error or .incomplete.
const char* verdict_class(Verdict v) { return verdict_name(v); }

std::string verdict_badge(Verdict v) {
  return std::string("<span class=\"badge ") + verdict_class(v) + "\">" + verdict_name(v) + "</span>";
}

// A round step for an axis that spans 0..top with about `ticks` ticks.
double nice_step(double top, int ticks) {
  // Picks the first of 1, 2, 5, 10 times the power of ten at or above raw: top 37 with 5 ticks
  // gives raw 7.4, magnitude 1, step 10; top 10 gives step 2.
  const double raw = top / ticks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * magnitude >= raw) return m * magnitude;
  }
  return 10.0 * magnitude;
}

// The whole stylesheet is inlined in the page head; badge classes follow the verdict names.
constexpr const char* kStyle = R"(
body{font-family:"DejaVu Sans",Verdana,sans-serif;margin:24px;color:#1f2328;background:#fff;max-width:1100px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 6px;border-bottom:1px solid #d0d7de;padding-bottom:4px}
.meta{color:#57606a;font-size:13px;margin-bottom:14px}
table{border-collapse:collapse;font-size:13px;margin:6px 0}
td,th{border:1px solid #d0d7de;padding:3px 8px;text-align:left;vertical-align:top}
td.n{white-space:nowrap}
th{background:#f6f8fa}
.badge{display:inline-block;min-width:56px;text-align:center;border-radius:10px;padding:1px 8px;font-weight:bold;font-size:12px}
.pass{background:#dafbe1;color:#116329}.fail{background:#ffebe9;color:#a40e26}.skipped{background:#eaeef2;color:#57606a}
.error,.incomplete{background:#fff8c5;color:#7d4e00}
.overall{font-size:16px;margin:8px 0 12px}
.threshold{color:#57606a;font-size:12px}
.fields{font-size:11px;color:#57606a}
.pictures{display:flex;flex-wrap:wrap;gap:8px}
svg text{font-family:"DejaVu Sans",Verdana,sans-serif}
)";

// ---- Pictures ----

// Each pair as a bar along the cable, with the reflection marked where it
// was found and its amplitude as a stem.
std::string cable_picture(const SectionResult& s) {
  // The scale runs to the cable length or to the farthest reflection, whichever is larger;
  // amplitude_top starts at 0.1 so small echoes draw short stems.
  double far = s.cable_length_m.value_or(0.0);
  double amplitude_top = 0.1;
  for (const PairReflection& p : s.pairs) {
    if (p.distance_m) far = std::max(far, *p.distance_m);
    if (p.amplitude) amplitude_top = std::max(amplitude_top, std::fabs(*p.amplitude));
  }
  // Without a length and without a fault there is nothing to measure the
  // cable by: the pairs are drawn without a scale.
  const bool scaled = far > 0.0;
  // At least 10 m, so nice_step gets a positive span even for an unscaled picture.
  if (far < 10.0) far = 10.0;
  // For far 37 m: step 10, top 40, ticks at 0 to 40 m.
  const double step = nice_step(far, 5);
  const double top = std::ceil(far / step) * step;
  // Each pair gets a 70 px row, plus 40 px for margins and the axis.
  const int left = 70, width = 560, row = 70, height = 40 + row * static_cast<int>(s.pairs.size());
  // Maps metres to pixels: 0 m to x 70, top to x 630.
  auto x = [&](double m) { return left + m / top * width; };
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(left + width + 40) +
                    "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"reflectometry per pair\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
  int y0 = 16;
  for (const PairReflection& p : s.pairs) {
    const int cy = y0 + 36;
    svg += "<text x=\"8\" y=\"" + std::to_string(cy + 4) + "\" font-size=\"13\">Pair " + escape(p.pair) + "</text>";
    // The bar runs to the cable length, else to the pair's reflection, else across the whole axis.
    const double end = s.cable_length_m.value_or(p.distance_m.value_or(top));
    const std::string unknown_length = scaled ? std::string() : " (cable length unknown)";
    svg += "<rect x=\"" + num(x(0)) + "\" y=\"" + std::to_string(cy - 4) + "\" width=\"" + num(x(end) - x(0)) +
           "\" height=\"8\" fill=\"" + kCablePictureColour + "\"/>";
    std::string label = pair_kind_name(p.kind);
    const char* colour = "#1a7f37";
    switch (p.kind) {
      case PairKind::open: colour = "#cf222e"; break;
      case PairKind::short_circuit: colour = "#bc4c00"; break;
      case PairKind::crossed: colour = "#8250df"; break;
      case PairKind::discontinuity: colour = "#9a6700"; break;
      case PairKind::terminated: break;
    }
    // Without a distance the marker sits at the bar's end.
    double at = end;
    if (p.distance_m) {
      at = *p.distance_m;
      label += " at " + num(at, "%.0f") + " m";
    }
    if (p.kind == PairKind::terminated)
      label = "nothing within " + num(reflectometry_reach_m(), "%.0f") + " m: the pair ends in its termination" +
              unknown_length;
    if (p.kind == PairKind::discontinuity && p.echo_share)
      label += " (" + num(*p.echo_share * 100.0, "%.0f") + " % of an open's echo)";
    // Clamping keeps a marker past the axis top on the picture.
    const double ax = x(std::clamp(at, 0.0, top));
    if (p.amplitude) {
      // The stem rises up to 28 px in proportion to the amplitude's size against the largest one.
      const double stem = 28.0 * std::min(1.0, std::fabs(*p.amplitude) / amplitude_top);
      svg += "<line x1=\"" + num(ax) + "\" y1=\"" + std::to_string(cy) + "\" x2=\"" + num(ax) + "\" y2=\"" +
             num(cy - stem) + "\" stroke=\"" + colour + "\" stroke-width=\"3\"/>";
    }
    svg += "<circle cx=\"" + num(ax) + "\" cy=\"" + std::to_string(cy) + "\" r=\"7\" fill=\"" + colour + "\"/>";
    // Markers in the right 30 % get their label on their left, anchored at its end, so it stays
    // inside the 670 px picture.
    const bool right_side = ax > left + width * 0.7;
    svg += "<text x=\"" + num(right_side ? ax - 10 : ax + 10) + "\" y=\"" + std::to_string(cy - 12) +
           "\" font-size=\"12\" text-anchor=\"" + (right_side ? "end" : "start") + "\" fill=\"" + colour + "\">" +
           escape(label) + (p.amplitude ? ", amplitude " + num(*p.amplitude, "%.3g") : std::string()) + "</text>";
    y0 += row;
  }
  const int axis_y = height - 22;
  // Without a scale no axis is drawn.
  if (!scaled) return svg + "</svg>";
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(axis_y) + "\" x2=\"" +
         std::to_string(left + width) + "\" y2=\"" + std::to_string(axis_y) + "\" stroke=\"#57606a\"/>";
  // Running to top + step / 2 keeps the last tick despite rounding in the repeated additions.
  for (double m = 0; m <= top + step / 2; m += step) {
    svg += "<line x1=\"" + num(x(m)) + "\" y1=\"" + std::to_string(axis_y) + "\" x2=\"" + num(x(m)) + "\" y2=\"" +
           std::to_string(axis_y + 4) + "\" stroke=\"#57606a\"/>";
    svg += "<text x=\"" + num(x(m)) + "\" y=\"" + std::to_string(axis_y + 16) +
           "\" font-size=\"11\" text-anchor=\"middle\">" + num(m, "%.0f") + " m</text>";
  }
  return svg + "</svg>";
}

// One small chart per loopback mode: errors counted so far against time.
std::string prbs_picture(const PrbsRun& run, int prbs_seconds) {
  // The plot area is 152 by 88 px inside a 200 by 140 px chart.
  const int w = 200, h = 140, left = 36, right = 12, top_margin = 24, bottom = 28;
  const int pw = w - left - right, ph = h - top_margin - bottom;
  // Time spans at least the configured run length and at least 1 s, stretched by any later sample.
  double t_top = std::max(1.0, static_cast<double>(prbs_seconds));
  uint64_t e_top = 1;
  for (const PrbsSample& s : run.samples) {
    t_top = std::max(t_top, s.seconds);
    e_top = std::max(e_top, s.errors);
  }
  // For 7 errors: raw step 3.5, step 5, axis to 10; for 1 error nice_step gives 0.5 and the floor
  // makes it 1.
  const double e_step = std::max(1.0, nice_step(static_cast<double>(e_top), 2));
  const double e_axis = std::ceil(static_cast<double>(e_top) / e_step) * e_step;
  auto x = [&](double t) { return left + t / t_top * pw; };
  // SVG y grows downwards, so zero errors sit at the plot's bottom.
  auto y = [&](double e) { return top_margin + ph - e / e_axis * ph; };
  const std::string colour = run.verdict == Verdict::fail ? "#cf222e" : "#1a7f37";
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\" role=\"img\" aria-label=\"PRBS errors in " + escape(run.mode_name) + "\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
  svg += "<text x=\"" + std::to_string(left) + "\" y=\"15\" font-size=\"12\" font-weight=\"bold\">" +
         escape(run.mode_name) + ": " + (run.errors_exact ? "" : "over ") + std::to_string(run.errors) + " errors</text>";
  svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top_margin) + "\" width=\"" +
         std::to_string(pw) + "\" height=\"" + std::to_string(ph) + "\" fill=\"" + kPrbsPictureColour + "\"/>";
  for (double e = 0.0; e <= e_axis + e_step / 2; e += e_step) {
    svg += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" + num(y(e) + 4) +
           "\" font-size=\"10\" text-anchor=\"end\">" + num(e, "%.0f") + "</text>";
  }
  // One label per whole second up to t_top rounded up.
  for (int t = 0; t <= static_cast<int>(std::ceil(t_top)); ++t) {
    svg += "<text x=\"" + num(x(t)) + "\" y=\"" + std::to_string(h - 12) +
           "\" font-size=\"10\" text-anchor=\"middle\">" + std::to_string(t) + " s</text>";
  }
  if (!run.samples.empty()) {
    // The errors came somewhere between two samples: a straight line between
    // them, a dot on each sample.
    std::string points, dots;
    // The polyline and dots share the same pixel strings, so each dot lies exactly on the line.
    for (const PrbsSample& s : run.samples) {
      const std::string px = num(x(s.seconds)), py = num(y(static_cast<double>(s.errors)));
      points += px + "," + py + " ";
      dots += "<circle cx=\"" + px + "\" cy=\"" + py + "\" r=\"3.5\" fill=\"" + colour + "\"/>";
    }
    svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"3\"/>" + dots;
  }
  return svg + "</svg>";
}

// The chassis counters as bars, error counters in red.
std::string counters_picture(const std::vector<CounterValue>& counters) {
  int64_t top = 1;
  // Missing values count as 0; top starts at 1 so the division below never divides by zero.
  for (const CounterValue& c : counters) top = std::max(top, c.value.value_or(0));
  const int left = 110, width = 420, row = 24;
  const int h = 10 + row * static_cast<int>(counters.size());
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(left + width + 90) +
                    "\" height=\"" + std::to_string(h) + "\" role=\"img\" aria-label=\"chassis counters\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
  int y = 6;
  for (const CounterValue& c : counters) {
    const int64_t v = c.value.value_or(0);
    double bar = static_cast<double>(v) / static_cast<double>(top) * width;
    // Any non-zero count gets at least 3 px, so it stays visible beside a much larger one.
    if (v > 0) bar = std::max(bar, 3.0);
    const char* colour = c.error_counter ? "#cf222e" : kCounterPictureColour;
    svg += "<text x=\"" + std::to_string(left - 8) + "\" y=\"" + std::to_string(y + 14) +
           "\" font-size=\"12\" text-anchor=\"end\">" + escape(c.label) + "</text>";
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" + num(bar) +
           "\" height=\"16\" fill=\"" + colour + "\"/>";
    svg += "<text x=\"" + num(left + bar + 6) + "\" y=\"" + std::to_string(y + 14) + "\" font-size=\"12\">" +
           (c.value ? std::to_string(*c.value) : std::string("n/a")) + "</text>";
    y += row;
  }
  return svg + "</svg>";
}

// ---- Tables ----

std::string fields_table(const SectionResult& s) {
  // No fields, no table at all.
  if (s.fields.empty()) return {};
  std::string out = "<table>";
  for (const Field& f : s.fields) {
    out += "<tr><th>" + escape(f.label) + "</th><td>" + escape(field_text(f)) + "</td></tr>";
  }
  return out + "</table>";
}

std::string prbs_table(const SectionResult& s) {
  std::string out =
      "<table><tr><th>Loopback</th><th>Verdict</th><th>Locked</th><th>Speed</th><th>Bits checked</th><th>Errors</th>"
      "<th>BER</th><th>BER 95&#160;% upper bound</th><th>Reason</th></tr>";
  for (const PrbsRun& r : s.prbs_runs) {
    // A skipped run shows only its name, verdict, BER columns and reason.
    const bool ran = r.verdict != Verdict::skipped;
    out += "<tr><td class=\"n\">" + escape(r.mode_name) + "</td><td>" + verdict_badge(r.verdict) + "</td><td>" +
           (ran ? (r.locked ? "yes" : "no") : "") + "</td><td class=\"n\">" +
           (ran && r.speed_mbps ? std::to_string(*r.speed_mbps) + " Mb/s" : "") + "</td><td class=\"n\">" +
           (ran ? num(r.bits_checked, "%.3g") : "") + "</td><td class=\"n\">" +
           (ran ? (r.errors_exact ? "" : "over ") + std::to_string(r.errors) : "") + "</td><td class=\"n\">" +
           (r.ber ? (*r.ber == 0.0 ? std::string("0") : num(*r.ber, "%.2e")) : "") + "</td><td class=\"n\">" +
           (r.ber_upper_95 ? num(*r.ber_upper_95, "%.2e") : "") + "</td><td>" + escape(r.reason) + "</td></tr>";
  }
  return out + "</table>";
}

std::string registers_table(const SectionResult& s) {
  std::string out = "<table><tr><th>Address</th><th>Name</th><th>Value</th><th>Fields</th></tr>";
  for (const RegisterDumpRow& r : s.registers) {
    std::string fields;
    for (const RegisterDumpField& f : r.fields) {
      // Fields are joined with a middle dot, each as name, bits in brackets, then its value.
      fields += (fields.empty() ? "" : " &#183; ") + escape(f.name) + "&#160;[" + f.bits + "]=" + f.value;
    }
    out += "<tr><td>" + register_address_hex(static_cast<uint16_t>(r.address)) + "</td><td>" + escape(r.name) + "</td><td>";
    // A register that could not be read shows n/a.
    if (r.value) {
      out += register_value_hex(*r.value);
    } else {
      out += "n/a";
    }
    out += "</td><td class=\"fields\">" + fields + "</td></tr>";
  }
  return out + "</table>";
}

}  // namespace

// Builds the page top to bottom: head and meta line, overall verdict, bench table, findings, a
// summary table linking to each section, section parts, the written registers and the limits.
std::string report_html(const Report& report) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  h += "<title>phylab report " + escape(report.started_utc) + "</title><style>" + kStyle + "</style></head><body>\n";
  h += "<h1>PHY bring-up report</h1>";
  h += "<div class=\"meta\">" + escape(report.started_utc) + " &#183; " + escape(report.head.connection) + " &#183; " +
       num(report.seconds) + " s &#183; PRBS " + std::to_string(report.prbs_seconds) + " s per loopback mode &#183; " +
       std::to_string(report.frames) + " frames</div>\n";
  // The overall verdict comes from report.overall(); a stopped run says so beside it.
  h += "<div class=\"overall\">Overall: " + verdict_badge(report.overall()) +
       (report.stopped ? " stopped before the end" : "") + "</div>\n";
  h += "<table><tr><th>Tool</th><td>" + escape(report.head.tool_version) + "</td></tr><tr><th>Command</th><td>" +
       escape(report.head.command_line) + "</td></tr><tr><th>Bench</th><td>" + escape(report.head.connection) +
       "</td></tr><tr><th>Board port</th><td>" + escape(report.head.board_port.empty() ? "-" : report.head.board_port) +
       "</td></tr><tr><th>Limits</th><td>" +
       escape(report.head.limits_file.empty() ? "defaults" : report.head.limits_file) +
       "</td></tr><tr><th>Traffic path</th><td>" + escape(report.head.traffic_path) + "</td></tr></table>\n";
  // The list of findings appears only when there is any.
  if (!report.found.empty()) {
    h += "<p><b>Found when the report began:</b></p><ul>";
    for (const std::string& f : report.found) h += "<li>" + escape(f) + "</li>";
    h += "</ul>\n";
  }

  h += "<table><tr><th>Section</th><th>Verdict</th><th>Reason</th><th>Threshold</th></tr>";
  for (const SectionResult& s : report.sections) {
    // Each summary row links to its section's heading, whose id is the same key.
    h += "<tr><td><a href=\"#" + std::string(s.info().key) + "\">" + escape(s.info().title) + "</a></td><td>" +
         verdict_badge(s.verdict) + "</td><td>" + escape(s.reason) + "</td><td class=\"threshold\">" +
         escape(s.threshold) + "</td></tr>";
  }
  // The restore row passes only when report.restore.ok(); otherwise its problems are joined with
  // "; ".
  h += "<tr><td>Registers put back</td><td>" + verdict_badge(report.restore.ok() ? Verdict::pass : Verdict::fail) +
       "</td><td>" +
       (report.restore.ok() ? std::to_string(report.restore.registers_saved) + " registers saved and put back"
                            : escape([&] {
                                std::string t;
                                for (const std::string& p : report.restore.problems) t += p + "; ";
                                return t;
                              }())) +
       "</td><td class=\"threshold\">writable bits equal before and after</td></tr></table>\n";

  for (const SectionResult& s : report.sections) {
    h += "<h2 id=\"" + std::string(s.info().key) + "\">" + escape(s.info().title) + " " + verdict_badge(s.verdict) +
         "</h2>";
    if (!s.started_utc.empty()) h += "<p class=\"threshold\">started " + escape(s.started_utc) + "</p>";
    h += "<p>" + escape(s.reason) + (s.threshold.empty() ? "" : " <span class=\"threshold\">(threshold: " +
                                                                    escape(s.threshold) + ")</span>") +
         "</p>";
    // A skipped section with no fields and no PRBS runs shows only its heading and reason.
    if (s.verdict == Verdict::skipped && s.fields.empty() && s.prbs_runs.empty()) continue;
    // PRBS, reflectometry, traffic and registers sections get their own tables and pictures; every
    // other section gets just its fields table.
    switch (s.id) {
      case SectionId::prbs:
        h += prbs_table(s) + "<div class=\"pictures\">";
        for (const PrbsRun& r : s.prbs_runs) {
          // Skipped runs keep their table row but get no chart.
          if (r.verdict != Verdict::skipped) h += prbs_picture(r, report.prbs_seconds);
        }
        h += "</div>";
        break;
      case SectionId::reflectometry:
        if (!s.pairs.empty()) h += cable_picture(s);
        h += fields_table(s);
        break;
      case SectionId::traffic:
        if (!s.counters.empty()) h += counters_picture(s.counters);
        h += fields_table(s);
        break;
      case SectionId::registers:
        h += registers_table(s);
        break;
      default:
        h += fields_table(s);
    }
    // Anything a section could not read is listed under it.
    if (!s.errors.empty()) {
      h += "<p class=\"threshold\">Could not be read: ";
      for (const std::string& e : s.errors) h += escape(e) + "; ";
      h += "</p>";
    }
  }
  h += "<h2>Registers the report wrote</h2><p>" + escape(report.restore.link_after) + "</p>";
  // Each register the report could not save gets its own line before the table.
  for (uint16_t address : report.restore.unsaved) h += "<p class=\"threshold\">Not saved: " + escape(unsaved_text(address)) + "</p>";
  h += "<table><tr><th>Address</th><th>Name</th><th>As found</th><th>After the tests</th><th>Put back</th></tr>";
  // An absent value shows as n/a.
  auto cell = [](const std::optional<uint16_t>& v) { return v ? register_value_hex(*v) : std::string("n/a"); };
  for (const RegisterChange& c : report.restore.changes) {
    h += "<tr><td>" + register_address_hex(c.address) + "</td><td>" + escape(c.name) + "</td><td>" + cell(c.found) +
         "</td><td>" + cell(c.left) + "</td><td>" + cell(c.restored) + (c.differs ? " (differs)" : "") + "</td></tr>";
  }
  h += "</table>\n";
  h += "<h2>Limits</h2><table>";
  // The limits appear in the order report.limits holds them.
  for (const auto& [name, value] : report.limits) h += "<tr><th>" + escape(name) + "</th><td>" + escape(value) + "</td></tr>";
  h += "</table>\n</body></html>\n";
  return h;
}

}  // namespace phylab::report
