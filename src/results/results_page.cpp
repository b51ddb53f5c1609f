/*
 * Reads yield, failing-section and measured-value summaries from a Store and renders them as one
 * HTML page with inline SVG charts. read_results_page gathers the four store reads and reports the
 * first error; results_page_html then builds the page text in a fixed order: overall table, daily
 * yield, failing sections, then value distributions. The picture helpers only turn ready numbers
 * into SVG markup, and every record text passes through esc. measurement_limits maps a measurement
 * to the names of its limits, and limit_value looks those names up in the newest record's limits
 * and parses them as numbers.
 */
#include "results/results_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "report/report_model.h"
#include "results/record_export.h"
#include "util/number_text.h"
#include "util/utc_time.h"

namespace phylab::results {

// Returns the names of the limits, with an empty string meaning no limit on that side; for example
// ("prbs", "a.errors") gives {"", "prbs_errors_max"}. Any pair not matched here gets two empty
// names, so the page lists it under "Other measured values" and draws no limit lines.
MeasurementLimits measurement_limits(std::string_view section, std::string_view name) {
  const auto ends = [&](std::string_view tail) { return name.ends_with(tail); };
  if (section == "link" && name == "link_time_s") return {"", "link_time_max_s"};
  if (section == "link" && name == "speed_mbps") return {"link_speed_min_mbps", ""};
  if (section == "prbs" && ends(".errors")) return {"", "prbs_errors_max"};
  if (section == "prbs" && ends(".ber_upper_95")) return {"", "prbs_ber_bound_max"};
  if (section == "cable_length" && name == "length_m") return {"cable_length_min_m", "cable_length_max_m"};
  if (section == "reflectometry" && name.starts_with("pair_") && ends("_echo_share")) return {"", "reflectometry_echo_max"};
  if (section == "traffic" && name == "lost_frames") return {"", "traffic_lost_frames_max"};
  if (section == "traffic" && name == "damaged_frames") return {"", "traffic_error_frames_max"};
  return {};
}

// All four store reads run before any is checked. On an error the returned page is only partly
// filled and must not be rendered.
ResultsPageRead read_results_page(Store& store) {
  ResultsPageRead out;
  ResultsPage& p = out.page;
  p.where = store.connection().where();
  p.generated_utc = utc_now_text();
  YieldResult all = store.yield(YieldBy::all);
  YieldResult days = store.yield(YieldBy::day);
  p.pareto = store.pareto();
  p.measured = store.measured_values();
  // Checked in this fixed order, so when several reads fail, the overall yield's error is the one
  // reported.
  for (const Outcome* o : {&all.outcome, &days.outcome, &p.pareto.outcome, &p.measured.outcome}) {
    if (!o->ok()) {
      out.outcome = *o;
      return out;
    }
  }
  // With no rows, overall keeps its constructed value instead of reading front() of an empty
  // vector.
  if (!all.rows.empty()) p.overall = all.rows.front();
  p.days = std::move(days.rows);  // the store orders the groups by name: the days oldest first
  return out;
}

namespace {

std::string esc(std::string_view text) { return markup_text(text); }
// Fixed notation with one decimal, used for SVG coordinates; number_text keeps the decimal point
// independent of the locale.
std::string num(double v) { return number_text(v, 'f', 1); }
std::string short_number(double v) { return number_text(v, 'g', 4); }
// Guards the division: a whole of 0 gives "n/a". For example, 37 of 40 gives "92.5&#160;%", with a
// non-breaking space before the sign.
std::string percent(int64_t part, int64_t whole) {
  return whole > 0 ? number_text(100.0 * static_cast<double>(part) / static_cast<double>(whole), 'f', 1) + "&#160;%"
                   : std::string("n/a");
}

// Falls back to the raw key when the report has no section by that key, so unknown sections still
// get a label.
std::string section_title(const std::string& key) {
  if (const auto id = report::section_by_key(key)) return report::section_info(*id).title;
  return key;
}

// The first entry with a matching name decides. Text that is not wholly a number, or that parses
// to infinity or NaN, yields no limit rather than an error, so that limit is simply not drawn. An
// empty name means the side has no limit.
std::optional<double> limit_value(const MeasuredValues& m, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (const auto& [n, v] : m.limits) {
    if (n != name) continue;
    double d = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

constexpr const char* kStyle = R"(
body{font-family:"DejaVu Sans",Verdana,sans-serif;margin:24px;color:#1f2328;background:#fff;max-width:1180px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 6px;border-bottom:1px solid #d0d7de;padding-bottom:4px}
.meta{color:#57606a;font-size:13px;margin-bottom:14px}
table{border-collapse:collapse;font-size:13px;margin:6px 0}
td,th{border:1px solid #d0d7de;padding:3px 8px;text-align:left;vertical-align:top}
td.n{white-space:nowrap;text-align:right}
th{background:#f6f8fa}
.grid{display:flex;flex-wrap:wrap;gap:14px}
.dist{border:1px solid #d0d7de;padding:6px 8px}
.dist .name{font-size:13px;font-weight:bold}
.dist .stats{font-size:11px;color:#57606a}
.none{color:#57606a;font-size:13px}
svg text{font-family:"DejaVu Sans",Verdana,sans-serif}
)";

// First-pass (solid) and final (dashed) yield per day, 0 to 100 %.
std::string yield_picture(const std::vector<YieldRow>& days) {
  // Canvas is 52+760+48 = 860 by 16+200+44 = 260 pixels; the plot area starts at (52, 16).
  const int left = 52, top = 16, width = 760, height = 200, bottom = 44;
  const int w = left + width + 48, h = top + height + bottom;
  // Days with no judged boards are left out here, which avoids dividing by zero below; x positions
  // are spread only over the remaining days.
  std::vector<const YieldRow*> judged;
  for (const YieldRow& d : days)
    if (d.boards > 0) judged.push_back(&d);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\" role=\"img\" aria-label=\"first-pass yield by day\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
  // Maps a share to a pixel row: 1.0 gives 16 (top) and 0.0 gives 216 (the baseline).
  const auto y = [&](double share) { return top + (1.0 - share) * height; };
  for (int pct = 0; pct <= 100; pct += 25) {
    svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + num(y(pct / 100.0)) + "\" x2=\"" +
           std::to_string(left + width) + "\" y2=\"" + num(y(pct / 100.0)) + "\" stroke=\"#d0d7de\"/>";
    svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + num(y(pct / 100.0) + 4) +
           "\" font-size=\"11\" text-anchor=\"end\">" + std::to_string(pct) + " %</text>";
  }
  const size_t n = judged.size();
  // A single day is centred at 432. Otherwise the days are spread evenly from 52 to 812, and n - 1
  // is never zero on that branch.
  const auto x = [&](size_t i) { return n <= 1 ? left + width / 2.0 : left + static_cast<double>(i) * width / (n - 1); };
  // Thins the date labels to at most about eight. For example, 20 days give (20+7)/8 = 3, so days
  // 0, 3, 6, … and always the last one are labelled.
  const size_t label_every = std::max<size_t>(1, (n + 7) / 8);
  std::string first, final_points, dots;
  for (size_t i = 0; i < n; ++i) {
    const YieldRow& d = *judged[i];
    const double fp = static_cast<double>(d.first_pass) / static_cast<double>(d.boards);
    const double fy = static_cast<double>(d.final_pass) / static_cast<double>(d.boards);
    first += num(x(i)) + "," + num(y(fp)) + " ";
    final_points += num(x(i)) + "," + num(y(fy)) + " ";
    dots += "<circle cx=\"" + num(x(i)) + "\" cy=\"" + num(y(fp)) + "\" r=\"5\" fill=\"" + kFirstPassColour +
            "\"><title>" + esc(d.group) + ": first-pass " + number_text(fp * 100.0, 'f', 1) + " % of " +
            std::to_string(d.boards) + " boards</title></circle>";
    if (i % label_every == 0 || i + 1 == n)
      svg += "<text x=\"" + num(x(i)) + "\" y=\"" + std::to_string(top + height + 16) +
             "\" font-size=\"11\" text-anchor=\"middle\">" + esc(d.group) + "</text>";
  }
  // A polyline needs two points, so a single day shows only its dot. The dots are appended after
  // the lines so they sit on top and keep their hover titles reachable.
  if (n > 1) {
    svg += "<polyline points=\"" + final_points + "\" fill=\"none\" stroke=\"#57606a\" stroke-width=\"2\" "
           "stroke-dasharray=\"6 4\"/>";
    svg += "<polyline points=\"" + first + "\" fill=\"none\" stroke=\"" + kFirstPassColour + "\" stroke-width=\"3\"/>";
  }
  svg += dots;
  // The legend sits on its own row below the date labels, at y = 16+200+36 = 252.
  const int ly = top + height + 36;
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(ly - 4) + "\" x2=\"" +
         std::to_string(left + 24) + "\" y2=\"" + std::to_string(ly - 4) + "\" stroke=\"" + kFirstPassColour +
         "\" stroke-width=\"3\"/><text x=\"" + std::to_string(left + 30) + "\" y=\"" + std::to_string(ly) +
         "\" font-size=\"11\">first-pass yield</text>";
  svg += "<line x1=\"" + std::to_string(left + 150) + "\" y1=\"" + std::to_string(ly - 4) + "\" x2=\"" +
         std::to_string(left + 174) + "\" y2=\"" + std::to_string(ly - 4) +
         "\" stroke=\"#57606a\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/><text x=\"" + std::to_string(left + 180) +
         "\" y=\"" + std::to_string(ly) + "\" font-size=\"11\">final yield</text>";
  return svg + "</svg>";
}

// Sections as bars, longest first, by the boards that failed them.
std::string pareto_picture(const ParetoResult& pareto) {
  // Height grows with the number of rows at 26 px each. Bars are drawn in the order the store
  // gives the rows.
  const int left = 200, width = 520, row = 26;
  const int h = static_cast<int>(pareto.rows.size()) * row + 12;
  // Starts at 1 so that rows which all have zero boards do not cause a division by zero.
  int64_t top = 1;
  for (const ParetoRow& r : pareto.rows) top = std::max(top, r.boards);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(left + width + 120) +
                    "\" height=\"" + std::to_string(h) + "\" role=\"img\" aria-label=\"failing sections\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
  int y = 6;
  for (const ParetoRow& r : pareto.rows) {
    // Bars scale to the largest count, with at least 3 px so that small counts stay visible. For
    // example, top 40 and 10 boards give 130 px.
    const double bar = std::max(3.0, static_cast<double>(r.boards) / static_cast<double>(top) * width);
    svg += "<text x=\"" + std::to_string(left - 8) + "\" y=\"" + std::to_string(y + 15) +
           "\" font-size=\"12\" text-anchor=\"end\">" + esc(section_title(r.section)) + "</text>";
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" + num(bar) +
           "\" height=\"18\" fill=\"" + kParetoColour + "\"/>";
    svg += "<text x=\"" + num(left + bar + 6) + "\" y=\"" + std::to_string(y + 15) + "\" font-size=\"12\">" +
           std::to_string(r.boards) + " (" + percent(r.boards, pareto.boards_failed) + ")</text>";
    y += row;
  }
  return svg + "</svg>";
}

// A histogram of the values with the limits drawn across it; bins beyond a
// limit are drawn in the limit's colour.
std::string distribution_picture(const std::vector<double>& values, std::optional<double> low,
                                 std::optional<double> high) {
  const int left = 34, top = 18, width = 320, height = 110, bottom = 22;
  // Requires a non-empty values vector, since the minimum and maximum are dereferenced;
  // distribution() returns early when it is empty.
  double lo = *std::min_element(values.begin(), values.end());
  double hi = *std::max_element(values.begin(), values.end());
  // Widens the range to take in both limits, so their lines always fall inside the plot.
  for (const auto& l : {low, high}) {
    if (!l) continue;
    lo = std::min(lo, *l);
    hi = std::max(hi, *l);
  }
  // A zero-width range is padded by 10 %, or by 1 around zero. For example, all values at 5 with
  // no limits give 4.5 to 5.5, and all zeros give -1 to 1.
  if (hi - lo <= 0.0) {
    const double pad = lo != 0.0 ? std::abs(lo) * 0.1 : 1.0;
    lo -= pad;
    hi += pad;
  }
  // Ticks mark the unpadded ends; the 4 % margin added next keeps the end bins and limit lines off
  // the frame.
  const double first_tick = lo, last_tick = hi;
  const double span = hi - lo;
  lo -= span * 0.04;
  hi += span * 0.04;
  constexpr int kBins = 28;
  std::vector<int64_t> bins(kBins, 0);
  for (double v : values) {
    // Truncates to a bin index; for example, lo 0, hi 28 and v 10.2 give bin 10. The clamp guards
    // the ends so no index falls outside the 28 bins.
    const int b = std::clamp(static_cast<int>((v - lo) / (hi - lo) * kBins), 0, kBins - 1);
    ++bins[static_cast<size_t>(b)];
  }
  // At least 1, so bar heights never divide by zero. Bars are scaled so the fullest bin reaches
  // the full 110 px, and its count labels the axis.
  const int64_t most = std::max<int64_t>(1, *std::max_element(bins.begin(), bins.end()));
  const auto x = [&](double v) { return left + (v - lo) / (hi - lo) * width; };
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(left + width + 16) +
                    "\" height=\"" + std::to_string(top + height + bottom) + "\" role=\"img\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(top + height) + "\" x2=\"" +
         std::to_string(left + width) + "\" y2=\"" + std::to_string(top + height) + "\" stroke=\"#57606a\"/>";
  svg += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" + std::to_string(top + 8) +
         "\" font-size=\"10\" text-anchor=\"end\">" + std::to_string(most) + "</text>";
  const double bin_width = static_cast<double>(width) / kBins;
  for (int b = 0; b < kBins; ++b) {
    if (bins[static_cast<size_t>(b)] == 0) continue;
    const double centre = lo + (b + 0.5) * (hi - lo) / kBins;
    // A bin is coloured by where its centre lies, so a bin straddling a limit takes the colour of
    // its centre's side. The "beyond the limits" count in distribution() instead judges each
    // value.
    const bool outside = (low && centre < *low) || (high && centre > *high);
    const double bar = static_cast<double>(bins[static_cast<size_t>(b)]) / static_cast<double>(most) * height;
    svg += "<rect x=\"" + num(left + b * bin_width + 1) + "\" y=\"" + num(top + height - bar) + "\" width=\"" +
           num(bin_width - 2) + "\" height=\"" + num(bar) + "\" fill=\"" +
           (outside ? std::string("#f2a7a0") : std::string(kDistributionColour)) + "\"/>";
  }
  // Three ticks: the low end, the middle and the high end of the range before padding.
  for (double tick : {first_tick, (first_tick + last_tick) / 2, last_tick})
    svg += "<text x=\"" + num(x(tick)) + "\" y=\"" + std::to_string(top + height + 15) +
           "\" font-size=\"10\" text-anchor=\"middle\">" + short_number(tick) + "</text>";
  // Limit lines run from just above the plot down to the baseline, each labelled "min" or "max"
  // with its value.
  for (const auto& [limit, word] : {std::pair{low, "min"}, std::pair{high, "max"}}) {
    if (!limit) continue;
    svg += "<line x1=\"" + num(x(*limit)) + "\" y1=\"" + std::to_string(top - 4) + "\" x2=\"" + num(x(*limit)) +
           "\" y2=\"" + std::to_string(top + height) + "\" stroke=\"" + kLimitColour +
           "\" stroke-width=\"2\" stroke-dasharray=\"4 3\"/>";
    svg += "<text x=\"" + num(x(*limit)) + "\" y=\"" + std::to_string(top - 6) +
           "\" font-size=\"10\" text-anchor=\"middle\" fill=\"" + kLimitColour + "\">" + word + " " +
           short_number(*limit) + "</text>";
  }
  return svg + "</svg>";
}

// Non-finite values are dropped first. A series left with nothing returns an empty string and adds
// nothing to the page.
std::string distribution(const MeasuredSeries& s, const MeasuredValues& m) {
  std::vector<double> values;
  for (double v : s.values)
    if (std::isfinite(v)) values.push_back(v);
  if (values.empty()) return {};
  const MeasurementLimits names = measurement_limits(s.section, s.name);
  const std::optional<double> low = limit_value(m, names.low);
  const std::optional<double> high = limit_value(m, names.high);
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  size_t outside = 0;
  // A value equal to a limit counts as inside; only values strictly below the minimum or above the
  // maximum count as beyond.
  for (double v : values) outside += (low && v < *low) || (high && v > *high) ? 1 : 0;
  std::string out = "<div class=\"dist\"><div class=\"name\">" + esc(section_title(s.section)) + " &#183; " +
                    esc(s.name) + (s.unit.empty() ? "" : " (" + esc(s.unit) + ")") + "</div>";
  // The median is the upper middle value for an even count; for example, with 4 values it is
  // sorted[2], the third smallest.
  out += "<div class=\"stats\">" + std::to_string(values.size()) + " values, min " + short_number(sorted.front()) +
         ", median " + short_number(sorted[sorted.size() / 2]) + ", max " + short_number(sorted.back());
  if (low || high) out += ", " + std::to_string(outside) + " beyond the limits";
  out += "</div>" + distribution_picture(values, low, high) + "</div>\n";
  return out;
}

}  // namespace

std::string results_page_html(const ResultsPage& p) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  h += "<title>phylab results " + esc(p.generated_utc) + "</title><style>" + kStyle + "</style></head><body>\n";
  h += "<h1>Production results</h1>\n<div class=\"meta\">" + esc(p.where) + " &#183; made " + esc(p.generated_utc) +
       "</div>\n";
  // Each percentage shows its count in brackets; with no boards the percentages read "n/a".
  const YieldRow& o = p.overall;
  h += "<table><tr><th>Boards judged</th><td class=\"n\">" + std::to_string(o.boards) +
       "</td></tr><tr><th>First-pass yield</th><td class=\"n\">" + percent(o.first_pass, o.boards) + " (" +
       std::to_string(o.first_pass) + ")</td></tr><tr><th>Final yield</th><td class=\"n\">" +
       percent(o.final_pass, o.boards) + " (" + std::to_string(o.final_pass) +
       ")</td></tr><tr><th>Judged runs</th><td class=\"n\">" + std::to_string(o.records) +
       "</td></tr><tr><th>Incomplete runs</th><td class=\"n\">" + std::to_string(o.incomplete) + "</td></tr></table>\n";

  h += "<h2>First-pass yield by day (UTC)</h2>\n";
  bool any_day = false;
  // The chart and table appear only if some day has judged boards. The table still lists every
  // day, and zero-board days show "n/a".
  for (const YieldRow& d : p.days) any_day = any_day || d.boards > 0;
  if (any_day) {
    h += yield_picture(p.days);
    h += "<table><tr><th>Day</th><th>Boards</th><th>First-pass</th><th>Final</th><th>Incomplete runs</th></tr>";
    for (const YieldRow& d : p.days)
      h += "<tr><td>" + esc(d.group) + "</td><td class=\"n\">" + std::to_string(d.boards) + "</td><td class=\"n\">" +
           percent(d.first_pass, d.boards) + "</td><td class=\"n\">" + percent(d.final_pass, d.boards) +
           "</td><td class=\"n\">" + std::to_string(d.incomplete) + "</td></tr>";
    h += "</table>\n";
  } else {
    h += "<p class=\"none\">No board has been judged yet.</p>\n";
  }

  h += "<h2>Failing sections</h2>\n";
  if (p.pareto.rows.empty()) {
    h += "<p class=\"none\">No board failed a section.</p>\n";
  } else {
    h += "<div class=\"meta\">" + std::to_string(p.pareto.boards_failed) +
         " boards failed at least one section; a board counts once per section.</div>\n";
    h += pareto_picture(p.pareto);
    h += "<table><tr><th>Section</th><th>Boards</th><th>Reasons (boards)</th></tr>";
    for (const ParetoRow& r : p.pareto.rows) {
      std::string reasons;
      for (const ParetoReason& why : r.reasons)
        reasons += "<div>" + std::to_string(why.boards) + " &#8212; " + esc(why.reason) + "</div>";
      h += "<tr><td>" + esc(section_title(r.section)) + "</td><td class=\"n\">" + std::to_string(r.boards) +
           "</td><td>" + reasons + "</td></tr>";
    }
    h += "</table>\n";
  }

  h += "<h2>Measured values against their limits</h2>\n";
  // An empty limits_file name is shown as "the defaults".
  h += "<div class=\"meta\">Limits of the newest record (" +
       esc(p.measured.limits_file.empty() ? std::string("the defaults") : p.measured.limits_file) +
       "); bins beyond a limit are drawn in red.</div>\n";
  // Those with limits first, then the rest, each in the report's order.
  std::string limited, others;
  // The outer loop over the report's section table sets the order. A series whose section matches
  // no key in report::kSectionTable is never shown.
  for (const report::SectionInfo& info : report::kSectionTable) {
    for (const MeasuredSeries& s : p.measured.series) {
      if (s.section != info.key) continue;
      // The limit names decide only the group. A limited series whose limits fail to parse still
      // lands among the limited ones, just without lines.
      const MeasurementLimits l = measurement_limits(s.section, s.name);
      (l.low.empty() && l.high.empty() ? others : limited) += distribution(s, p.measured);
    }
  }
  // The empty message appears only when neither group produced any markup, for example when every
  // series held only non-finite values.
  if (limited.empty() && others.empty()) h += "<p class=\"none\">No measured value yet.</p>\n";
  if (!limited.empty()) h += "<div class=\"grid\">" + limited + "</div>\n";
  if (!others.empty()) h += "<h2>Other measured values</h2>\n<div class=\"grid\">" + others + "</div>\n";
  h += "</body></html>\n";
  return h;
}

}  // namespace phylab::results
