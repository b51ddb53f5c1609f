// The report's arithmetic and judgments on made-up figures: the BER bound,
// the limits file, the section choice and each section's verdict.
#include <gtest/gtest.h>

#include <cmath>

#include "report/confidence_bound.h"
#include "report/report_judgments.h"
#include "report/report_limits.h"
#include "report/report_model.h"
#include "pages/cable_tests.h"

using namespace phylab;
using namespace phylab::report;

namespace {

// ---- BER and its upper bound ----

struct BoundCase {
  // Each row gives a failure count and the expected one-sided 95 % upper bound on the Poisson
  // mean; for zero errors the bound solves e^(-m) = 0.05, so m = ln 20 ≈ 2.99573.
  const char* name;
  uint64_t errors;
  double upper_mean;  // half the chi-square 0.95 quantile with 2(errors + 1) degrees of freedom
};

TEST(ConfidenceBound, UpperMeanMatchesTheChiSquareTable) {
  const BoundCase cases[] = {
      {"zero", 0, 2.99573}, {"one", 1, 4.74386}, {"five", 5, 10.51303}, {"ten", 10, 16.96222}, {"thirty", 30, 40.6905},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The 1e-3 tolerance allows for the table's five-digit rounding; SCOPED_TRACE names the
    // failing row.
    EXPECT_NEAR(poisson_upper_mean(c.errors), c.upper_mean, 1e-3);
  }
}

// 255 and 5000 lie past the five-row table; these checks tie the bound to its definition rather
// than to fixed figures.
TEST(ConfidenceBound, LargeCountsStayExactAndNeverBelowTheCount) {
  for (uint64_t errors : {255u, 5000u}) {
    const double bound = poisson_upper_mean(errors);
    // An upper bound must lie strictly above the observed count, or the reported ratio could
    // exceed its own bound.
    EXPECT_GT(bound, static_cast<double>(errors));
    // The defining property: at the returned mean, seeing at most `errors` failures has
    // probability 0.05. The 1e-6 tolerance requires the result to be solved, not approximated.
    EXPECT_NEAR(poisson_cdf(errors, bound), 0.05, 1e-6);
  }
}

TEST(ConfidenceBound, RatioOverBitsAndNothingWithoutBits) {
  // Zero errors over 1e9 bits gives ratio 0 but a bound of 2.99573 / 1e9 ≈ 2.996e-9, inside
  // 0.01e-9 of 3e-9.
  const auto zero = bit_error_ratio(0, 1e9);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->ratio, 0.0);
  EXPECT_NEAR(zero->upper_bound, 3.0e-9, 0.01e-9);  // "about 3 / bits"
  // 10 errors over 1e8 bits gives ratio 1e-7 and bound 16.96222 / 1e8, the "ten" row above divided
  // by the bit count.
  const auto some = bit_error_ratio(10, 1e8);
  ASSERT_TRUE(some);
  EXPECT_DOUBLE_EQ(some->ratio, 1e-7);
  EXPECT_NEAR(some->upper_bound, 16.96222e-8, 1e-11);
  // With no bits there is no ratio, so the result is an empty optional rather than a division by
  // zero.
  EXPECT_FALSE(bit_error_ratio(0, 0.0));
}

// ---- Limits file ----

TEST(ReportLimits, FileSetsNamedLimitsAndKeepsTheRest) {
  // The text mixes the forms the parser must accept: a comment line, a CRLF ending, a blank line,
  // leading spaces, no spaces around '=', a trailing comment and "no" as a boolean.
  const LimitsParse p = parse_limits(
      "# bench 3\n"
      "link_speed_min_mbps = 10\r\n"
      "\n"
      "  prbs_ber_bound_max=1e-9   # tighter\n"
      "link_full_duplex = no\n");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.limits.link_speed_min_mbps, 10);
  EXPECT_DOUBLE_EQ(p.limits.prbs_ber_bound_max, 1e-9);
  EXPECT_FALSE(p.limits.link_full_duplex);
  // A limit the file does not name keeps the default of a value-initialised Limits.
  EXPECT_DOUBLE_EQ(p.limits.link_time_max_s, Limits{}.link_time_max_s);

  // What the report lists reads back to the same limits.
  std::string text;
  // Rebuilds a limits file from describe_limits; parsing it must give the same description, so
  // every listed name and formatted value is one the parser accepts.
  for (const auto& [name, value] : describe_limits(p.limits)) text += name + " = " + value + "\n";
  const LimitsParse again = parse_limits(text);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(describe_limits(again.limits), describe_limits(p.limits));
}

TEST(ReportLimits, ByteOrderMarkIsSkippedAndRangesAreChecked) {
  // The three bytes ahead of the first name are skipped, so the first line still parses as
  // `prbs_errors_max`.
  const LimitsParse bom = parse_limits("\xEF\xBB\xBFprbs_errors_max = 3\n");
  ASSERT_TRUE(bom.ok) << bom.error;
  EXPECT_EQ(bom.limits.prbs_errors_max, 3);
  // Each row pins one edge of a limit's accepted range. link_time_max_s takes 600 but not a
  // fraction or 4.3e6, a BER bound takes 1 but not 1.5, and the speed, lost-frame and hold rows
  // are refused beyond their ranges.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"link_time_max_s = 600", true},        {"link_time_max_s = 600.5", false},
      {"link_time_max_s = 4.3e6", false},     {"prbs_ber_bound_max = 1", true},
      {"prbs_ber_bound_max = 1.5", false},    {"link_speed_min_mbps = 101", false},
      {"traffic_lost_frames_max = 99999999999", false}, {"link_hold_s = -1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // parse_limits runs a second time only to print the error message when the first check fails.
    EXPECT_EQ(parse_limits(c.text).ok, c.ok) << parse_limits(c.text).error;
  }
  // Limit values are printed in %g style, with up to six significant digits and a two-digit
  // exponent.
  EXPECT_EQ(limit_number_text(1.5e-6), "1.5e-06");
}

// A BER bound the run length cannot show is refused up front with what it
// needs: the lock's time counted, and a bound no run can show said so.
TEST(ReportLimits, BerBoundsTheRunCannotShowAreRefused) {
  // Each row is a BER bound and a run length in seconds. An empty refusal means
  // check_limits_reachable must return an empty string; otherwise its message must contain the
  // text.
  struct Case {
    const char* name;
    double bound;
    int seconds;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"the default in 1 s", 1e-6, 1, ""},
      {"just too tight for 2 s once the lock is counted", 1.51e-8, 2, "it needs --prbs-seconds 3 or more"},
      {"enough seconds for it", 1.51e-8, 3, ""},
      {"beyond the longest run", 1e-12, 2, "cannot be shown within the longest PRBS run: 3600 s per loopback mode"},
      {"far beyond it", 1e-30, 2, "cannot be shown within the longest PRBS run"},
      {"zero", 0.0, 2, "cannot be shown by any run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limits limits;
    limits.prbs_ber_bound_max = c.bound;
    const std::string why = check_limits_reachable(limits, c.seconds);
    // `*c.refusal == 0` tests for the empty string without building a std::string.
    if (*c.refusal == 0) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
  }
  // A loop at 10 Mb/s needs ten times the time.
  EXPECT_NEAR(prbs_seconds_needed(3e-7, 10) - 0.1, 10.0 * (prbs_seconds_needed(3e-7, 100) - 0.1), 1e-9);
}

TEST(ReportLimits, BadLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* error_part;
  } cases[] = {
      {"link_time_max_s 5\n", "line 1: expected 'name = value'"},
      {"\nlink_speed = 100\n", "line 2: no limit named 'link_speed'"},
      {"prbs_errors_max = -1\n", "prbs_errors_max: expected a whole number"},
      {"prbs_errors_max = 2.5\n", "expected a whole number"},
      {"link_time_max_s = fast\n", "expected a number"},
      {"link_full_duplex = maybe\n", "expected true or false"},
      {"cable_length_min_m = 120\n", "cable_length_min_m is above cable_length_max_m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LimitsParse p = parse_limits(c.text);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.error_part), std::string::npos) << p.error;
  }
  // A path that cannot be opened gives ok == false with its own message, not an empty Limits.
  const LimitsParse missing = read_limits_file("/nonexistent/limits.txt");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("cannot read the limits file"), std::string::npos);
}

// ---- --only / --skip ----

TEST(SectionChoice, OnlyAndSkipPickSectionsByName) {
  // Names are separated by commas and may carry spaces. With `--only`, each entry of kSectionTable
  // is selected exactly when it is link or prbs.
  SelectionParse p = parse_selection("link, prbs", "");
  ASSERT_TRUE(p.error.empty()) << p.error;
  for (const SectionInfo& info : kSectionTable) {
    EXPECT_EQ(p.selection.contains(info.id), info.id == SectionId::link || info.id == SectionId::prbs) << info.key;
  }
  // `--skip` starts from every section and removes the named ones, so identity stays selected.
  p = parse_selection("", "registers,traffic");
  EXPECT_FALSE(p.selection.contains(SectionId::registers));
  EXPECT_FALSE(p.selection.contains(SectionId::traffic));
  EXPECT_TRUE(p.selection.contains(SectionId::identity));

  // An unknown name is an error naming the option and the bad name, and listing the valid keys
  // such as reflectometry.
  p = parse_selection("link,tdr", "");
  EXPECT_NE(p.error.find("--only: no section 'tdr'"), std::string::npos) << p.error;
  EXPECT_NE(p.error.find("reflectometry"), std::string::npos);  // names the choices
  // Two adjacent commas give an empty name, which is refused rather than ignored.
  p = parse_selection("", "link,,prbs");
  EXPECT_NE(p.error.find("--skip: an empty section name"), std::string::npos) << p.error;
}

// ---- Judgments ----

TEST(Judgments, IdentityNeedsAnAnsweringPhy) {
  // The first three values are the two ID registers and the address. The fifth is the access
  // failure text, empty when the reads succeeded. The OUI and model are derived from the two ID
  // words.
  const SectionResult ok = judge_identity({0x2000, 0x5D11, 0x0015, 1, ""});
  EXPECT_EQ(ok.verdict, Verdict::pass);
  EXPECT_EQ(std::get<std::string>(ok.field("oui")->value), "0x080017");
  EXPECT_EQ(std::get<int64_t>(ok.field("model")->value), 0x11);
  EXPECT_EQ(std::get<int64_t>(ok.field("phy_address")->value), 0x15);

  // All-ones in both ID registers fails the section.
  EXPECT_EQ(judge_identity({0xFFFF, 0xFFFF, 0, 1, ""}).verdict, Verdict::fail);
  // An ID register that did not read, with no failure text, fails. Its field holds std::monostate
  // and the errors list names the register.
  const SectionResult unread = judge_identity({std::nullopt, 0x5D11, 0, 1, ""});
  EXPECT_EQ(unread.verdict, Verdict::fail);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(unread.field("phy_id1")->value));
  EXPECT_EQ(unread.errors.front(), "PHYIDR1 could not be read");
  // A negative fourth value makes the reason say no PHY was found.
  EXPECT_NE(judge_identity({0x2000, 0x5D11, 0, -1, ""}).reason.find("found no PHY"), std::string::npos);
  // Unread because the chassis failed the read: not measured, never a fail.
  const SectionResult refused = judge_identity({std::nullopt, std::nullopt, std::nullopt, 1,
                                               "reading register 0x02 (PHYIDR1) failed (HTReadMII: -1)"});
  EXPECT_EQ(refused.verdict, Verdict::error);
  EXPECT_NE(refused.reason.find("HTReadMII"), std::string::npos) << refused.reason;
}

TEST(Judgments, LinkSpeedDuplexTimeDropsAndTheConfiguredMode) {
  // A passing baseline: negotiated, linked within the time limit, held, and running at 100 full.
  // Each case below changes it in one way.
  LinkMeasure good;
  good.autoneg_enabled = good.link_up = good.restarted = good.partner_negotiates = true;
  good.seconds_to_link = 1.5;
  good.held_s = 2.0;
  good.anar = 0x01E1;
  good.anlpar = 0x41E1;
  good.mode = LinkMode{100, true};
  const Limits limits;
  EXPECT_EQ(judge_link(good, limits).verdict, Verdict::pass);

  struct Case {
    const char* name;
    // A plain function pointer, so each case's lambda must capture nothing.
    void (*change)(LinkMeasure&);
    const char* reason_part;
  } cases[] = {
      {"no link", [](LinkMeasure& m) { m.link_up = false, m.waited_s = 7; }, "no link after 7.0 s"},
      {"10 only partner", [](LinkMeasure& m) { m.mode = LinkMode{10, true}, m.anlpar = 0x4061; },
       "the link runs at 10 Mb/s, below 100 Mb/s (this end advertises 100 full, 100 half, 10 full, 10 half; the "
       "partner offers 10 full, 10 half)"},
      {"half duplex as configured", [](LinkMeasure& m) { m.mode = LinkMode{100, false}, m.anar = 0x00C1; },
       "the link runs half duplex"},
      {"a mode the advertisements do not resolve to", [](LinkMeasure& m) { m.anar = 0x00C1; },
       "the link runs 100 full where the advertisements (100 half, 10 full against 100 full, 100 half, 10 full, "
       "10 half) resolve to 100 half"},
      {"forced mode not met", [](LinkMeasure& m) { m.autoneg_enabled = false, m.forced = LinkMode{10, true}; },
       "the PHY is forced to 10 full"},
      {"slow", [](LinkMeasure& m) { m.seconds_to_link = 6.25; }, "the link took 6.25 s (limit 5 s)"},
      {"just past the limit", [](LinkMeasure& m) { m.seconds_to_link = 5.01; }, "the link took 5.01 s"},
      {"drops", [](LinkMeasure& m) { m.drops_at_s = {3.25, 4.5}; }, "the link dropped 2 times (at 3.2 s, 4.5 s"},
      {"a partner that does not negotiate",
       [](LinkMeasure& m) { m.mode = LinkMode{100, false}, m.partner_negotiates = false; },
       "half duplex: the partner does not negotiate (it sends no link code words), so this end took its speed by "
       "parallel detection"},
      {"forced below the speed limit",
       [](LinkMeasure& m) { m.autoneg_enabled = false, m.forced = LinkMode{10, true}, m.mode = LinkMode{10, true}; },
       "below 100 Mb/s (this end is forced to 10 full (auto-negotiation off)"},
      {"two fixed ends", [](LinkMeasure& m) { m.link_up = false, m.auto_mdix = false; },
       "fixed at MDI (auto MDI/MDI-X off): a partner fixed the same way cannot link over a straight cable"},
      {"slow, on a slow chassis", [](LinkMeasure& m) { m.seconds_to_link = 5.4, m.access_s = 0.1; },
       "the link took 5.40 s (limit 5 s) (one status read through the chassis took 0.10 s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a copy of `good`, so the expected reason comes from that one change
    // alone.
    LinkMeasure m = good;
    c.change(m);
    const SectionResult s = judge_link(m, limits);
    EXPECT_EQ(s.verdict, Verdict::fail);
    EXPECT_NE(s.reason.find(c.reason_part), std::string::npos) << s.reason;
  }
  // At exactly the 5 s limit the link passes, while 5.01 s above fails, so the limit is inclusive.
  LinkMeasure at_limit = good;
  at_limit.seconds_to_link = 5.0;
  EXPECT_EQ(judge_link(at_limit, limits).verdict, Verdict::pass);
  // Lowering the speed limit to 10 Mb/s turns the "10 only partner" failure into a pass.
  Limits relaxed;
  relaxed.link_speed_min_mbps = 10;
  LinkMeasure ten = good;
  ten.mode = LinkMode{10, true};
  ten.anlpar = 0x4061;
  EXPECT_EQ(judge_link(ten, relaxed).verdict, Verdict::pass);
  // A failed access is no measurement: an error, never a pass or a fail.
  LinkMeasure broken = good;
  // With failure text set, the other fields are not judged: the verdict is error and the text
  // becomes the only entry in errors.
  broken.failure = "reading register 0x01 (BMSR) failed";
  const SectionResult e = judge_link(broken, limits);
  EXPECT_EQ(e.verdict, Verdict::error);
  EXPECT_EQ(e.errors, std::vector<std::string>{"reading register 0x01 (BMSR) failed"});
}

TEST(Judgments, PrbsRunsByErrorsLockAndBound) {
  const Limits limits;
  // Builds a run the judge must rewrite. The verdict starts as fail, bits_checked is bytes × 8,
  // and `overflow` marks the error count as not exact.
  auto run = [](uint64_t errors, double bytes, bool locked, bool overflow) {
    PrbsRun r;
    r.mode_name = "Analog";
    r.verdict = Verdict::fail;  // it ran
    r.errors = errors;
    r.bits_checked = bytes * 8.0;
    r.locked = locked;
    r.errors_exact = !overflow;
    return r;
  };
  PrbsRun clean = run(0, 2.5e7, true, false);
  judge_prbs_run(clean, limits);
  EXPECT_EQ(clean.verdict, Verdict::pass);
  // 2.5e7 bytes is 2e8 bits, so zero errors give a bound of 2.99573 / 2e8 ≈ 1.5e-8.
  EXPECT_NEAR(*clean.ber_upper_95, 2.99573 / 2e8, 1e-12);

  // Each run must fail with a reason containing the given text.
  struct Case {
    const char* name;
    PrbsRun r;
    const char* reason_part;
  } cases[] = {
      {"errors", run(3, 2.5e7, true, false), "3 errors in 2e+08 bits (limit 0)"},
      {"no lock", run(0, 0, false, false), "never locked"},
      {"saturated", run(255, 2.5e7, true, true), "more than 254 errors (the counter saturated"},
      {"too few bits for the bound", run(0, 1e5, true, false), "may be as high as 3.74e-06 (limit 1e-06)"},
      {"lock lost", [&] {
         PrbsRun r = run(0, 2.5e7, true, false);
         r.lock_losses = 2;
         return r;
       }(), "the checker lost its lock 2 times (limit 0): the loop broke, and errors while it re-locked were not counted"},
  };
  // The loop variable is not const because judge_prbs_run writes the verdict and reason into the
  // run.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    judge_prbs_run(c.r, limits);
    EXPECT_EQ(c.r.verdict, Verdict::fail);
    EXPECT_NE(c.r.reason.find(c.reason_part), std::string::npos) << c.r.reason;
  }

  // The section: skipped modes do not count; one failed mode fails it.
  std::vector<PrbsRun> runs{clean, run(5, 2.5e7, true, false), PrbsRun{}};
  // A default PrbsRun is never judged by judge_prbs_run. It only gets a mode name and ends up
  // skipped, as checked below.
  runs[2].mode_name = "Reverse";
  const SectionResult s = judge_prbs(runs, limits);
  EXPECT_EQ(s.verdict, Verdict::fail);
  // The section reason lists only the failing mode, prefixed with its name.
  EXPECT_EQ(s.reason, "Analog: 5 errors in 2e+08 bits (limit 0)");
  // A saturated count fails even a limit above it: the true count is not known.
  Limits lenient;
  lenient.prbs_errors_max = 100000;
  lenient.prbs_ber_bound_max = 1;
  // Even with generous count and bound limits, a count marked not exact fails.
  PrbsRun saturated = run(255, 2.5e7, true, true);
  judge_prbs_run(saturated, lenient);
  EXPECT_EQ(saturated.verdict, Verdict::fail);
  // The limit as given, not rounded: 1.5e-06, not 2e-06.
  Limits odd;
  odd.prbs_ber_bound_max = 1.5e-6;
  PrbsRun few = run(0, 1e5, true, false);
  judge_prbs_run(few, odd);
  // The reason quotes the limit with limit_number_text, so 1.5e-6 appears as given.
  EXPECT_NE(few.reason.find("(limit 1.5e-06)"), std::string::npos) << few.reason;
  EXPECT_EQ(s.prbs_runs[2].verdict, Verdict::skipped);
  // A section whose only run is skipped is skipped, not passed.
  EXPECT_EQ(judge_prbs({PrbsRun{}}, limits).verdict, Verdict::skipped);
}

TEST(Judgments, CableLengthNeedsA100MbLinkAndFitsTheLimits) {
  const Limits limits;
  // The values are failure text, measured length, whether the link allows the measurement, and the
  // description of the link. 100 m passes and 101 m fails, so the default maximum is inclusive.
  EXPECT_EQ(judge_cable_length({"", 30, true, ""}, limits).verdict, Verdict::pass);
  EXPECT_EQ(judge_cable_length({"", 100, true, ""}, limits).verdict, Verdict::pass);
  EXPECT_EQ(judge_cable_length({"", 101, true, ""}, limits).verdict, Verdict::fail);
  // Without a suitable link, the section is skipped and its reason quotes the link description.
  const SectionResult no_link = judge_cable_length({"", std::nullopt, false, "at 10 Mb/s"}, limits);
  EXPECT_EQ(no_link.verdict, Verdict::skipped);
  EXPECT_NE(no_link.reason.find("needs a 100 Mb/s link; the link is at 10 Mb/s"), std::string::npos);
  // A usable link but no length reading is a fail, not a skip.
  EXPECT_EQ(judge_cable_length({"", std::nullopt, true, ""}, limits).verdict, Verdict::fail);
  EXPECT_NE(judge_cable_length({"", 140, true, ""}, limits).reason.find("140 m lies outside 0 m to 100 m"), std::string::npos);
  // Failure text makes the verdict error whatever else is given.
  EXPECT_EQ(judge_cable_length({"reading register 0x0155 failed", std::nullopt, true, ""}, limits).verdict,
            Verdict::error);
}

// The engine's registers with one peak on each channel (entry 0 and entry 5).
TdrTable tdr_with(int raw_a, int amplitude_a, bool open_a, int raw_b, int amplitude_b, bool open_b) {
  // Channel A's distance and amplitude go in the low byte of word 0. Channel B's are shifted into
  // the high byte of word 2.
  TdrRegisters raw;
  raw.distances[0] = static_cast<uint16_t>(raw_a);
  raw.amplitudes[0] = static_cast<uint16_t>(amplitude_a);
  raw.distances[2] = static_cast<uint16_t>(raw_b << 8);
  raw.amplitudes[2] = static_cast<uint16_t>(amplitude_b << 8);
  // Peak flag bit 11 marks channel A's peak and bit 6 marks channel B's. The result is whatever
  // analyse_tdr makes of these registers.
  raw.peak_flags = static_cast<uint16_t>((open_a ? 1u << 11 : 0u) | (open_b ? 1u << 6 : 0u));
  return analyse_tdr(raw);
}

TEST(Judgments, ReflectometryJudgesEachEchoByItsStrength) {
  // Raw 58 reads 42 m, where an open's echo is 127 e^(-42/70) = 70 raw.
  ASSERT_EQ(tdr_distance_m(58), 42);
  // 127 e^(-0.6) ≈ 69.7. Pair A's 70 is about 100 % of an open's echo, and pair B's 66 is about 95
  // %. Only pair A is flagged, and pair B is reported as a short.
  const TdrTable open = tdr_with(58, 70, true, 58, 66, false);
  // The third value is the engine's setting and the fourth a cable length when known. The last
  // value is the link state, unknown here.
  const SectionResult s = judge_reflectometry({"", open, 6, 80.0, false}, Limits{});
  EXPECT_EQ(s.verdict, Verdict::fail);
  EXPECT_EQ(s.reason, "pair A open at 42 m (echo 100 % of an open's); pair B short at 42 m (echo 95 % of an open's)");
  ASSERT_EQ(s.pairs.size(), 2u);
  EXPECT_DOUBLE_EQ(*s.pairs[0].distance_m, 42.0);
  EXPECT_EQ(s.pairs[1].kind, PairKind::short_circuit);

  struct Case {
    const char* name;
    TdrTable table;
    std::optional<bool> link_up;
    double echo_max;
    Verdict verdict;
    const char* reason_part;
  } cases[] = {
      // A splice (30 of 70) is no open, whatever the page's threshold says.
      {"weak echo", tdr_with(58, 30, true, 0, 0, false), true, 1.0, Verdict::pass,
       "no open, short or cross within 210 m on either pair; pair A discontinuity at 42 m (amplitude 0.117, echo 43 %"},
      // As strong as an open's, on pairs that carry the link: not an open.
      {"strong echo on a working link", tdr_with(58, 70, true, 58, 70, true), true, 1.0, Verdict::pass,
       "as strong as an open's, but the pair carries the link"},
      {"past the echo limit", tdr_with(58, 30, true, 0, 0, false), true, 0.4, Verdict::fail,
       "pair A discontinuity at 42 m"},
      {"within the echo limit", tdr_with(58, 30, true, 0, 0, false), true, 0.5, Verdict::pass, "discontinuity"},
      // A dead link and nothing within reach: the fault lies beyond it.
      {"dead link, nothing seen", tdr_with(0, 0, false, 0, 0, false), false, 1.0, Verdict::fail,
       "no open, short or cross within 210 m on either pair explains it"},
      {"dead link, a weak echo only", tdr_with(58, 30, true, 0, 0, false), false, 1.0, Verdict::fail, "explains it"},
      {"clean, link up", tdr_with(0, 0, false, 0, 0, false), true, 1.0, Verdict::pass,
       "no open, short or cross within 210 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limits limits;
    // The echo limit is a fraction of an open's echo. The 43 % echo fails against 0.4 and passes
    // against 0.5.
    limits.reflectometry_echo_max = c.echo_max;
    const SectionResult r = judge_reflectometry({"", c.table, 6, {}, c.link_up}, limits);
    EXPECT_EQ(r.verdict, c.verdict) << r.reason;
    EXPECT_NE(r.reason.find(c.reason_part), std::string::npos) << r.reason;
  }
  // A cable longer than the reach: its end was not seen.
  const SectionResult longer = judge_reflectometry({"", tdr_with(0, 0, false, 0, 0, false), 6, 250.0, true}, Limits{});
  EXPECT_NE(longer.reason.find("its last 40 m lie beyond the reach"), std::string::npos) << longer.reason;

  TdrTable crossed;
  // Both channels are marked crossed with no distance or amplitude.
  crossed.channels = {TdrChannelFinding{TdrFindingKind::crossed, {}, {}}, TdrChannelFinding{TdrFindingKind::crossed, {}, {}}};
  const SectionResult x = judge_reflectometry({"", crossed, 6, {}, {}}, Limits{});
  EXPECT_EQ(x.verdict, Verdict::fail);
  EXPECT_NE(x.reason.find("pair A crossed"), std::string::npos);

  Limits allowed;
  allowed.reflectometry_faults_allowed = true;
  // With faults allowed, the same open and short table passes.
  EXPECT_EQ(judge_reflectometry({"", open, 6, {}, {}}, allowed).verdict, Verdict::pass);
  // No table at all is a fail.
  EXPECT_EQ(judge_reflectometry({"", std::nullopt, 6, {}, {}}, Limits{}).verdict, Verdict::fail);
}

TEST(Judgments, TrafficCountsLostAndDamagedFramesApart) {
  // Builds a burst of 1000 frames with three counters. The flag is true only on the CRC counter.
  auto measure = [](int64_t tx, int64_t rx, int64_t crc) {
    TrafficMeasure m;
    m.path = "partner's echo";
    m.frames = 1000;
    m.counters = {{"tx_frames", "Tx counter", tx, false}, {"rx_frames", "Rx counter", rx, false},
                  {"crc_errors", "Crc", crc, true}};
    return m;
  };
  const Limits limits;
  EXPECT_EQ(judge_traffic(measure(1000, 1000, 0), limits).verdict, Verdict::pass);
  // 1000 sent and 950 received gives 50 lost, against a default limit of 0.
  const SectionResult dropped = judge_traffic(measure(1000, 950, 0), limits);
  EXPECT_EQ(dropped.verdict, Verdict::fail);
  EXPECT_EQ(dropped.reason, "50 of 1000 frames did not come back through the partner's echo (limit 0)");
  // Damaged frames are not lost ones too.
  Limits some_damage;
  some_damage.traffic_error_frames_max = 20;
  // 990 good frames plus 10 damaged account for all 1000 sent, so nothing counts as lost. 10
  // damaged stays within the limit of 20.
  const SectionResult damaged = judge_traffic(measure(1000, 990, 10), some_damage);
  EXPECT_EQ(damaged.verdict, Verdict::pass) << damaged.reason;
  // Two damaged frames with the default limit put a damage clause in the reason.
  EXPECT_NE(judge_traffic(measure(1000, 998, 2), limits).reason.find("2 frames came back damaged"), std::string::npos);
  // A sent count below the planned 1000 is named as a short send.
  EXPECT_NE(judge_traffic(measure(400, 400, 0), limits).reason.find("only 400 of 1000 frames sent"), std::string::npos);
  EXPECT_EQ(judge_traffic(measure(1000, 0, 0), limits).reason,
            "none of 1000 frames came back through the partner's echo");
  // Nothing sent while the link was down is reported as the link being down, not as lost frames.
  TrafficMeasure down = measure(0, 0, 0);
  down.link_up = false;
  EXPECT_NE(judge_traffic(down, limits).reason.find("sent none of 1000 frames: the link was down"), std::string::npos)
      << judge_traffic(down, limits).reason;
  TrafficMeasure refused = measure(0, 0, 0);
  // Failure text turns the section into Verdict::error.
  refused.failure = "the chassis did not start the burst";
  EXPECT_EQ(judge_traffic(refused, limits).verdict, Verdict::error);
  TrafficMeasure unread = measure(1000, 1000, 0);
  // Clearing the received counter's value makes the count unknown, which is also an error, not a
  // judgment.
  unread.counters[1].value.reset();
  EXPECT_EQ(judge_traffic(unread, limits).verdict, Verdict::error);
}

TEST(Judgments, RegisterDumpDecodesFieldsAndUnreadRegistersAreErrors) {
  // decode_register returns the fields of one register, starting with the highest bits, which is
  // why Reset comes first.
  const std::vector<RegisterDumpField> bmcr = decode_register(0x00, 0x3100);
  ASSERT_FALSE(bmcr.empty());
  EXPECT_EQ(bmcr.front().name, "Reset");
  auto find = [](const std::vector<RegisterDumpField>& fields, const std::string& name) {
    for (const RegisterDumpField& f : fields) {
      if (f.name == name) return f;
    }
    return RegisterDumpField{};
  };
  EXPECT_EQ(find(bmcr, "Speed Selection").value, "1");
  EXPECT_EQ(find(bmcr, "Auto-Negotiation Enable").value, "1");
  EXPECT_EQ(find(bmcr, "Duplex Mode").bits, "8");
  // Reserved bits produce no field, so the lookup returns the empty default.
  EXPECT_TRUE(find(bmcr, "Reserved").name.empty());  // reserved bits left out
  const std::vector<RegisterDumpField> id2 = decode_register(0x03, 0x5D11);
  // Multi-bit fields give their bit range as "high:low" and their value as a binary string of that
  // width.
  EXPECT_EQ(find(id2, "OUI_LSB").bits, "15:10");
  EXPECT_EQ(find(id2, "OUI_LSB").value, "010111");
  EXPECT_EQ(find(id2, "MDL_REV").value, "0001");
  const std::vector<RegisterDumpField> physcr = decode_register(0x11, 0x5000);
  EXPECT_EQ(find(physcr, "PS Modes").bits, "13:12");
  EXPECT_EQ(find(physcr, "PS Modes").value, "01");

  // Rows are address, name, value (optional) and fields. A fully read dump passes.
  EXPECT_EQ(judge_registers({{0, "BMCR", 0x3100, {}}}).verdict, Verdict::pass);
  // A register that does not read is an access failure: not measured.
  const SectionResult s = judge_registers({{0, "BMCR", 0x3100, {}}, {1, "BMSR", std::nullopt, {}}},
                                          "reading register 0x01 (BMSR) failed (HTReadMII: -1)");
  EXPECT_EQ(s.verdict, Verdict::error);
  EXPECT_NE(s.reason.find("HTReadMII"), std::string::npos) << s.reason;
  EXPECT_EQ(s.errors, std::vector<std::string>{"BMSR could not be read"});
}

}  // namespace
