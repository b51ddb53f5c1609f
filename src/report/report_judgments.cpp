/*
 * Turns raw measurements into SectionResult objects. Each judge_* function takes one measurement
 * struct and the limits, then fills display fields, a threshold text, a verdict and a reason
 * sentence. A measurement carrying a failure text becomes an error section through error_section,
 * usually before any judging. Field helpers leave a field's value empty when their optional input
 * is absent, so an unread value stays distinguishable. The PRBS judge also sets a verdict on each
 * run, and the reflectometry judge first decodes the TDR table into pair findings.
 */
#include "report/report_judgments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "pages/loopback_prbs_page.h"
#include "phy/register_addresses.h"
#include "registers/register_dump.h"
#include "registers/register_map.h"
#include "registers/register_trace.h"
#include "report/confidence_bound.h"
#include "util/number_text.h"

namespace phylab::report {

namespace {

std::string hex4(uint16_t value) { return register_value_hex(value); }

std::string number(double value, const char* format) { return number_text(value, format); }

// A limit as it was given: the shortest text that reads back as the same number.
std::string limit(double value) { return limit_number_text(value); }

// The value stays empty when text is absent, so an unread setting is kept apart from an empty
// string.
Field text_field(std::string key, std::string label, std::optional<std::string> text, std::string unit = {}) {
  Field f{std::move(key), std::move(label), {}, std::move(unit)};
  if (text) f.value = std::move(*text);
  return f;
}

// Floating-point inputs are stored as double and every other type as int64_t, the two number kinds
// the field value holds. An absent value leaves the field empty.
template <typename T>
Field number_field(std::string key, std::string label, std::optional<T> value, std::string unit = {}) {
  Field f{std::move(key), std::move(label), {}, std::move(unit)};
  if (value) {
    if constexpr (std::is_floating_point_v<T>) {
      f.value = static_cast<double>(*value);
    } else {
      f.value = static_cast<int64_t>(*value);
    }
  }
  return f;
}

// A flag is always present, so unlike the other helpers this one never leaves a field empty.
Field flag_field(std::string key, std::string label, bool flag) { return {std::move(key), std::move(label), flag, {}}; }

SectionResult section(SectionId id) {
  SectionResult s;
  s.id = id;
  return s;
}

// When the flag is set this adds an error line such as "PHYIDR1 could not be read"; it never
// touches the verdict.
void add_missing(SectionResult& s, const char* what, bool missing) {
  if (missing) s.errors.push_back(std::string(what) + " could not be read");
}

// The separator goes only between parts: {"a","b"} with "; " gives "a; b", and an empty list gives
// an empty string.
std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

}  // namespace

SectionResult skipped_section(SectionId id, std::string reason) {
  SectionResult s = section(id);
  s.verdict = Verdict::skipped;
  s.reason = std::move(reason);
  return s;
}

// The cause appears twice: in the reason after the prefix, and on its own in the errors list.
SectionResult error_section(SectionId id, std::string cause) {
  SectionResult s = section(id);
  s.verdict = Verdict::error;
  s.reason = "could not be measured: " + cause;
  s.errors.push_back(std::move(cause));
  return s;
}

// ---- Identity ----

SectionResult judge_identity(const IdentityMeasure& m) {
  SectionResult s = section(SectionId::identity);
  s.threshold = "both identifier registers read, neither 0x0000 nor 0xFFFF; the chassis found the PHY";
  s.fields.push_back(number_field<uint16_t>("phy_id1", "PHY identifier 1", m.phy_id1));
  s.fields.back().register_value = true;
  s.fields.push_back(number_field<uint16_t>("phy_id2", "PHY identifier 2", m.phy_id2));
  s.fields.back().register_value = true;
  std::optional<int64_t> oui, model, revision;
  if (m.phy_id1 && m.phy_id2) {
    // PHYIDR1 holds the OUI's bits 3..18, PHYIDR2 15:10 its bits 19..24: the
    // OUI as vendors write it is the 22 bits read in that order.
    oui = static_cast<int64_t>(*m.phy_id1) << 6 | (*m.phy_id2 >> 10);
    model = (*m.phy_id2 >> 4) & 0x3F;
    revision = *m.phy_id2 & 0xF;
  }
  std::optional<std::string> oui_text;
  if (oui) {
    char buf[16];
    // The OUI is printed with at least six hex digits, so 0x43 reads as 0x000043.
    std::snprintf(buf, sizeof buf, "0x%06llX", static_cast<unsigned long long>(*oui));
    oui_text = buf;
  }
  s.fields.push_back(text_field("oui", "OUI", oui_text));
  s.fields.push_back(number_field<int64_t>("model", "Model", model));
  s.fields.push_back(number_field<int64_t>("revision", "Revision", revision));
  // A negative mii_address means no PHY was found, and it leaves the field empty.
  s.fields.push_back(number_field<int64_t>("mii_address", "MII address",
                                           m.mii_address >= 0 ? std::optional<int64_t>(m.mii_address) : std::nullopt));
  s.fields.push_back(number_field<int64_t>("phy_address", "PHY address (PHYCR)",
                                           m.phycr ? std::optional<int64_t>(regs::phy_address_of(*m.phycr)) : std::nullopt));
  add_missing(s, "PHYIDR1", !m.phy_id1);
  add_missing(s, "PHYIDR2", !m.phy_id2);
  add_missing(s, "PHYCR", !m.phycr);

  auto blank = [](uint16_t v) { return v == 0x0000 || v == 0xFFFF; };
  // An identifier missing because the access failed makes an error section that keeps the fields
  // built so far. A missing identifier with no failure text is judged a fail below instead.
  if ((!m.phy_id1 || !m.phy_id2) && !m.failure.empty()) {
    SectionResult e = error_section(SectionId::identity, m.failure);
    e.threshold = s.threshold;
    e.fields = std::move(s.fields);
    return e;
  }
  // The first condition that holds sets the reason, in this order: no PHY on the bus, unread
  // identifiers, then an identifier of all zeros or all ones.
  if (m.mii_address < 0) {
    s.verdict = Verdict::fail;
    s.reason = "the chassis found no PHY on its MII bus";
  } else if (!m.phy_id1 || !m.phy_id2) {
    s.verdict = Verdict::fail;
    s.reason = "the identifier registers could not be read";
  } else if (blank(*m.phy_id1) || blank(*m.phy_id2)) {
    s.verdict = Verdict::fail;
    s.reason = "the identifier reads " + hex4(*m.phy_id1) + " " + hex4(*m.phy_id2) + ": no PHY answers there";
  } else {
    s.verdict = Verdict::pass;
    s.reason = "PHY " + hex4(*m.phy_id1) + " " + hex4(*m.phy_id2) + " at MII address " + std::to_string(m.mii_address);
  }
  return s;
}

// ---- Link ----

namespace {

// The mode the PHY should run at as it is configured, or none when that is
// not fixed (parallel detection picks the partner's speed at half duplex).
std::optional<LinkMode> expected_mode(const LinkMeasure& m) {
  if (!m.autoneg_enabled) return m.forced;
  // Without both advertisements, or when the partner sends no link code words, no mode can be
  // predicted and nothing is compared.
  if (!m.anar || !m.anlpar || !m.partner_negotiates) return std::nullopt;
  return best_common_mode(*m.anar, *m.anlpar);
}

std::string seconds_list(const std::vector<double>& at) {
  std::string out;
  for (size_t i = 0; i < at.size() && i < 5; ++i) out += (i ? ", " : "") + number(at[i], "%.1f") + " s";
  if (at.size() > 5) out += ", ...";
  return out;
}

}  // namespace

SectionResult judge_link(const LinkMeasure& m, const Limits& limits) {
  if (!m.failure.empty()) return error_section(SectionId::link, m.failure);
  SectionResult s = section(SectionId::link);
  // The threshold is built from the limits themselves, so it reads the same values the checks
  // below compare against.
  s.threshold = "link up within " + limit(limits.link_time_max_s) + " s of the restart at " +
                std::to_string(limits.link_speed_min_mbps) + " Mb/s or more" +
                (limits.link_full_duplex ? ", full duplex" : "") + ", in the mode the PHY is configured for, and no drop in " +
                limit(limits.link_hold_s) + " s of watching";
  // A mode is used only while the link is up; one read on a down link is neither shown nor judged.
  const std::optional<LinkMode> mode = m.link_up ? m.mode : std::nullopt;
  s.fields.push_back(flag_field("autoneg", "Auto-negotiation", m.autoneg_enabled));
  s.fields.push_back(text_field("advertised", "Advertised", m.anar ? std::optional(abilities_text(*m.anar)) : std::nullopt));
  std::optional<std::string> offers;
  if (m.anlpar) offers = m.partner_negotiates ? abilities_text(*m.anlpar) : std::string("no link code words");
  s.fields.push_back(text_field("partner_offers", "Partner offers", offers));
  s.fields.push_back(flag_field("found_up", "Link up when the report began", m.found_up));
  s.fields.push_back(flag_field("link_up", "Link up", m.link_up));
  s.fields.push_back(number_field<int64_t>("speed_mbps", "Resolved speed",
                                           mode ? std::optional<int64_t>(mode->speed_mbps) : std::nullopt, "Mb/s"));
  s.fields.push_back(text_field("duplex", "Resolved duplex",
                                mode ? std::optional<std::string>(mode->full_duplex ? "full" : "half") : std::nullopt));
  s.fields.push_back(text_field("pairs", "Pairs", m.link_up ? std::optional<std::string>(m.mdix ? "MDI-X" : "MDI") : std::nullopt));
  s.fields.push_back(flag_field("autoneg_restarted", "Auto-negotiation restarted to time the link", m.restarted));
  s.fields.push_back(number_field<double>("link_time_s", "Link came up after", m.seconds_to_link, "s"));
  s.fields.push_back(number_field<double>("held_s", "Watched for drops", std::optional<double>(m.held_s), "s"));
  s.fields.push_back(number_field<int64_t>("drops", "Link drops", std::optional<int64_t>(static_cast<int64_t>(m.drops_at_s.size()))));
  s.fields.push_back(text_field("found_loopback", "Loopback found on (taken out to judge the link)",
                                m.found_loopback_key.empty() ? std::nullopt : std::optional(m.found_loopback_key)));
  add_missing(s, "ANAR", !m.anar);
  add_missing(s, "ANLPAR", !m.anlpar);

  s.fields.push_back(number_field<double>("access_s", "One status read took", m.access_s, "s"));
  // One access's time, when it is a large part of what was timed.
  const std::string access =
      m.access_s && m.seconds_to_link && (*m.access_s >= 0.05 || *m.access_s > 0.1 * *m.seconds_to_link)
          ? " (one status read through the chassis took " + number(*m.access_s, "%.2f") + " s)"
          : std::string();
  const std::string configured =
      m.autoneg_enabled ? "this end advertises " + (m.anar ? abilities_text(*m.anar) : std::string("n/a"))
                        : "this end is forced to " + link_mode_text(m.forced) + " (auto-negotiation off)";
  // Every problem found is collected and joined into the reason, so one fail can name several
  // causes. A pass needs the list to be empty.
  std::vector<std::string> problems;
  if (!m.link_up) {
    std::string none = "no link after " + number(m.waited_s, "%.1f") + " s" + (m.restarted ? " from the restart" : "");
    // auto_mdix is optional, and the crossover hint is added only when it is known to be off.
    if (m.auto_mdix && !*m.auto_mdix)
      none += "; this end's pairs are fixed at " + std::string(m.forced_mdix ? "MDI-X" : "MDI") +
              " (auto MDI/MDI-X off): a partner fixed the same way cannot link over a straight cable; use a "
              "crossover cable or turn auto MDI/MDI-X on at one end";
    problems.push_back(none);
  } else {
    if (m.seconds_to_link && *m.seconds_to_link > limits.link_time_max_s)
      problems.push_back("the link took " + number(*m.seconds_to_link, "%.2f") + " s (limit " +
                         limit(limits.link_time_max_s) + " s)" + access);
    if (!mode) {
      problems.push_back("the resolved speed could not be read");
    } else {
      const std::optional<LinkMode> expected = expected_mode(m);
      // speed_bits is the ANAR mask the code pairs with the resolved speed: 0x0180 for 100 Mb/s,
      // 0x0060 for any other speed.
      const uint16_t speed_bits = mode->speed_mbps == 100 ? 0x0180 : 0x0060;
      // A mismatch with the expected mode is reported first. The advertised-speed check runs only
      // when there is no expected mode or it matches.
      if (expected && *expected != *mode) {
        problems.push_back("the link runs " + link_mode_text(*mode) + " where " +
                           (m.autoneg_enabled ? "the advertisements (" + abilities_text(*m.anar) + " against " +
                                                    abilities_text(*m.anlpar) + ") resolve to "
                                              : std::string("the PHY is forced to ")) +
                           link_mode_text(*expected));
      } else if (m.autoneg_enabled && m.anar && !(*m.anar & speed_bits)) {
        problems.push_back("the link runs at " + std::to_string(mode->speed_mbps) +
                           " Mb/s, a speed the PHY does not advertise (" + abilities_text(*m.anar) + ")");
      }
      // Auto-negotiation on with a partner that sends no link code words means the speed came from
      // parallel detection. This drives the half-duplex explanation.
      const bool parallel = m.autoneg_enabled && !m.partner_negotiates;
      if (mode->speed_mbps < limits.link_speed_min_mbps)
        problems.push_back("the link runs at " + std::to_string(mode->speed_mbps) + " Mb/s, below " +
                           std::to_string(limits.link_speed_min_mbps) + " Mb/s (" + configured + "; the partner " +
                           (m.anlpar && m.partner_negotiates ? "offers " + abilities_text(*m.anlpar)
                                                             : std::string("sends no link code words")) +
                           ")");
      if (limits.link_full_duplex && !mode->full_duplex) {
        std::string half = "the link runs half duplex";
        if (parallel) {
          half += ": the partner does not negotiate (it sends no link code words), so this end took its speed by "
                  "parallel detection, which always gives half duplex; the partner is probably forced";
        } else if (!m.autoneg_enabled) {
          half += ": " + configured;
        }
        problems.push_back(half);
      }
    }
  }
  if (!m.drops_at_s.empty())
    problems.push_back("the link dropped " + std::to_string(m.drops_at_s.size()) +
                       (m.drops_at_s.size() == 1 ? " time" : " times") + " (at " + seconds_list(m.drops_at_s) +
                       " after the report began)");
  const std::string found = m.found_loopback.empty()
                                ? std::string()
                                : " (the PHY was found in " + m.found_loopback + " loopback, taken out for this test)";
  // A pass implies mode holds a value: a down link and an unread mode each add a problem.
  if (problems.empty()) {
    s.verdict = Verdict::pass;
    s.reason = "link up at " + link_mode_text(*mode) + " duplex" +
               (m.seconds_to_link ? " " + number(*m.seconds_to_link, "%.2f") + " s after the restart" + access
                                  : m.autoneg_enabled ? std::string(", auto-negotiation not restarted")
                                                      : std::string(", auto-negotiation off")) +
               ", no drop in " + number(m.held_s, "%.1f") + " s" + found;
  } else {
    s.verdict = Verdict::fail;
    s.reason = join(problems, "; ") + found;
  }
  return s;
}

// ---- Settings and power ----

SectionResult judge_settings(const SettingsMeasure& m, const Limits& limits) {
  if (!m.failure.empty()) return error_section(SectionId::settings, m.failure);
  SectionResult s = section(SectionId::settings);
  // The power-mode requirement appears in the threshold only when the limits ask for it. The
  // stopping-state clause is appended after.
  s.threshold = limits.power_mode_normal ? "settings readable; power mode Normal" : "settings readable";
  s.fields.push_back(text_field("autoneg", "Auto-negotiation", m.autoneg));
  s.fields.push_back(text_field("speed", "Speed", m.speed));
  s.fields.push_back(text_field("duplex", "Duplex", m.duplex));
  s.fields.push_back(text_field("cable", "Cable pairs", m.cable));
  s.fields.push_back(text_field("interface", "MAC interface", m.interface));
  s.fields.push_back(text_field("power_mode", "Power mode", m.power_mode_key));
  s.fields.push_back(text_field("loopback", "Loopback", m.loopback_key));
  s.threshold += "; found in no state that stops the PHY from carrying traffic (isolate, loopback, the PLL off, "
                 "the PRBS generator running)";
  // The loopback key is compared with the normal-loopback key, so any other key counts as found in
  // loopback.
  const bool found_in_loopback = m.loopback_key != loopback_mode_key(kLoopbackNormal);
  std::vector<std::string> stopping = m.stopping_states;
  // Both inserts go to the front. The power-mode text, when present, comes first, then loopback,
  // then the measured stopping states.
  if (found_in_loopback) stopping.insert(stopping.begin(), "in " + m.loopback + " loopback");
  if (limits.power_mode_normal && !m.power_normal) stopping.insert(stopping.begin(), "in power mode " + m.power_mode + ", not Normal");
  // The forced text is appended to both pass and fail reasons.
  const std::string forced = m.forced.empty() ? std::string() : ", " + m.forced;
  if (!stopping.empty()) {
    s.verdict = Verdict::fail;
    s.reason = "the PHY was found " + join(stopping, ", ") + forced;
  } else {
    s.verdict = Verdict::pass;
    s.reason = m.autoneg + ", " + m.interface + ", power mode " + m.power_mode + forced;
  }
  return s;
}

// ---- PRBS ----

void judge_prbs_run(PrbsRun& run, const Limits& limits) {
  // An empty result is treated below as no bits checked, and ber and its 95 % bound then stay
  // empty in the run.
  const auto ber = bit_error_ratio(run.errors, run.bits_checked);
  run.ber = ber ? std::optional(ber->ratio) : std::nullopt;
  run.ber_upper_95 = ber ? std::optional(ber->upper_bound) : std::nullopt;
  const std::string at = run.speed_mbps ? " at " + std::to_string(*run.speed_mbps) + " Mb/s" : std::string();
  // An inexact count comes from a saturated counter, so the text is a lower bound: 255 errors read
  // as "more than 254 errors".
  const std::string count = run.errors_exact ? std::to_string(run.errors) + " errors"
                                             : "more than " + std::to_string(run.errors - 1) + " errors";
  const bool lock_failed = run.lock_losses > limits.prbs_lock_losses_max;
  bool lock_said = false;
  // The first check that holds decides the verdict, in this order: a failed access, no lock, a
  // saturated counter, too many errors, too many lock losses, no bits, then the BER bound.
  if (!run.failure.empty()) {
    run.verdict = Verdict::error;
    run.reason = "could not be measured: " + run.failure;
  } else if (!run.locked) {
    run.verdict = Verdict::fail;
    run.reason = "the checker never locked" + at;
  } else if (!run.errors_exact) {
    run.verdict = Verdict::fail;
    run.reason = count + " (the counter saturated, the true count is not known; limit " +
                 std::to_string(limits.prbs_errors_max) + ")";
  } else if (run.errors > static_cast<uint64_t>(limits.prbs_errors_max)) {
    run.verdict = Verdict::fail;
    run.reason = count + " in " + number(run.bits_checked, "%.3g") + " bits" + at + " (limit " +
                 std::to_string(limits.prbs_errors_max) + ")";
  } else if (lock_failed) {
    // A loop that loses the lock broke for a moment; the errors while the
    // checker re-locked were never counted, so the count is not the truth.
    run.verdict = Verdict::fail;
    // lock_said stops the lock-loss note below from repeating what this reason already says.
    lock_said = true;
    run.reason = "the checker lost its lock " + std::to_string(run.lock_losses) +
                 (run.lock_losses == 1 ? " time" : " times") + at + " (limit " +
                 std::to_string(limits.prbs_lock_losses_max) +
                 "): the loop broke, and errors while it re-locked were not counted; " + count + " counted";
  } else if (!ber) {
    run.verdict = Verdict::fail;
    run.reason = "no bits were checked: the checker never held its lock";
  } else if (ber->upper_bound > limits.prbs_ber_bound_max) {
    run.verdict = Verdict::fail;
    run.reason = count + " in " + number(run.bits_checked, "%.3g") + " bits" + at +
                 ": the bit error ratio may be as high as " + number(ber->upper_bound, "%.3g") + " (limit " +
                 limit(limits.prbs_ber_bound_max) + ")";
  } else {
    run.verdict = Verdict::pass;
    run.reason = count + " in " + number(run.bits_checked, "%.3g") + " bits" + at + ", BER below " +
                 number(ber->upper_bound, "%.3g") + " (95 %)";
  }
  // Lock losses within the limit still get a note on any measured run, whether it passed or
  // failed.
  if (run.lock_losses > 0 && run.verdict != Verdict::error && !lock_said)
    run.reason += "; the checker lost its lock " + std::to_string(run.lock_losses) +
                  (run.lock_losses == 1 ? " time" : " times");
  // longer_why is appended to any measured run's reason; errored runs keep only the failure text.
  if (!run.longer_why.empty() && run.verdict != Verdict::error) run.reason += " (" + run.longer_why + ")";
}

// runs is taken by value, judged in place and moved into the section, so the stored runs carry
// their own verdicts and reasons.
SectionResult judge_prbs(std::vector<PrbsRun> runs, const Limits& limits) {
  SectionResult s = section(SectionId::prbs);
  s.threshold = "checker locked, at most " + std::to_string(limits.prbs_errors_max) + " errors, " +
                std::to_string(limits.prbs_lock_losses_max) + " losses of lock and a 95 % BER upper bound of at most " +
                limit(limits.prbs_ber_bound_max) + " per loopback mode";
  std::vector<std::string> failed, unmeasured;
  int ran = 0, lock_losses = 0;
  uint64_t errors = 0;
  for (PrbsRun& run : runs) {
    // Skipped runs are neither judged nor counted, and they keep the reason they came with.
    if (run.verdict == Verdict::skipped) continue;
    ++ran;
    judge_prbs_run(run, limits);
    errors += run.errors;
    lock_losses += run.lock_losses;
    if (run.verdict == Verdict::fail) failed.push_back(run.mode_name + ": " + run.reason);
    if (run.verdict == Verdict::error) {
      unmeasured.push_back(run.mode_name + ": " + run.reason);
      s.errors.push_back(run.mode_name + ": " + run.failure);
    }
  }
  s.prbs_runs = std::move(runs);
  // A failing run outweighs an unmeasured one: the section is an error only when no run failed,
  // and skipped only when none ran.
  if (ran == 0) {
    s.verdict = Verdict::skipped;
    s.reason = "no loopback mode applies";
  } else if (!failed.empty()) {
    s.verdict = Verdict::fail;
    s.reason = join(failed, "; ");
  } else if (!unmeasured.empty()) {
    s.verdict = Verdict::error;
    s.reason = join(unmeasured, "; ");
  } else {
    s.verdict = Verdict::pass;
    s.reason = std::to_string(ran) + (ran == 1 ? " loopback mode" : " loopback modes") + " within limits, " +
               std::to_string(errors) + " errors in all";
    if (lock_losses > 0)
      s.reason += "; the checker lost its lock " + std::to_string(lock_losses) + (lock_losses == 1 ? " time" : " times");
  }
  return s;
}

// ---- Cable length ----

SectionResult judge_cable_length(const CableLengthMeasure& m, const Limits& limits) {
  if (!m.failure.empty()) return error_section(SectionId::cable_length, m.failure);
  SectionResult s = section(SectionId::cable_length);
  // The threshold text doubles as the range quoted in a fail reason below.
  s.threshold = limit(limits.cable_length_min_m) + " m to " + limit(limits.cable_length_max_m) + " m";
  s.fields.push_back(number_field<int64_t>("length_m", "Cable length", m.length_m, "m"));
  // Without a 100 Mb/s link the length is not judged, though the field shows whatever length the
  // measurement gave.
  if (!m.link_100) {
    s.verdict = Verdict::skipped;
    s.reason = "the estimate needs a 100 Mb/s link; the link is " + m.link_text;
    return s;
  }
  // A missing length means the measurement did not complete. Both bounds are inclusive: with
  // limits of 0 m to 100 m, exactly 100 m passes.
  if (!m.length_m) {
    s.verdict = Verdict::fail;
    s.reason = "the PHY did not finish the measurement within 2 s";
  } else if (static_cast<double>(*m.length_m) < limits.cable_length_min_m ||
             static_cast<double>(*m.length_m) > limits.cable_length_max_m) {
    s.verdict = Verdict::fail;
    s.reason = std::to_string(*m.length_m) + " m lies outside " + s.threshold;
  } else {
    s.verdict = Verdict::pass;
    s.reason = std::to_string(*m.length_m) + " m";
  }
  return s;
}

// ---- Reflectometry ----

double full_echo_raw(double metres) { return kFullEchoAtJackRaw * std::exp(-std::max(0.0, metres) / kFullEchoFalloffM); }

// The reach is whatever tdr_distance_m gives for raw distance 255.
double reflectometry_reach_m() { return static_cast<double>(tdr_distance_m(255)); }

// Each channel becomes one pair, named A for channel 0 and B for any other. A crossed channel is
// taken as reported. Otherwise its five peak readings, at indices channel*5 to channel*5+4, are
// compared with the echo an open would give at the same distance.
std::vector<PairReflection> pairs_from_tdr(const TdrTable& table, bool link_up) {
  const std::array<TdrPeakReading, kTdrPeaks> peaks = tdr_peak_readings(table.raw);
  std::vector<PairReflection> pairs;
  for (size_t channel = 0; channel < table.channels.size(); ++channel) {
    PairReflection p;
    p.pair = channel == 0 ? "A" : "B";
    if (table.channels[channel].kind == TdrFindingKind::crossed) {
      p.kind = PairKind::crossed;
      p.distance_m = table.channels[channel].distance_m;
      p.amplitude = table.channels[channel].amplitude;
      pairs.push_back(p);
      continue;
    }
    p.kind = PairKind::terminated;
    for (size_t i = channel * 5; i < channel * 5 + 5; ++i) {
      const TdrPeakReading& peak = peaks[i];
      // A zero distance or amplitude marks an empty peak slot, which is skipped.
      if (peak.raw_distance == 0 || peak.raw_amplitude == 0) continue;
      const double metres = std::max<double>(0.0, static_cast<double>(tdr_distance_m(peak.raw_distance)));
      const double amplitude = peak.raw_amplitude / 256.0;
      // share is the peak's raw amplitude divided by full_echo_raw at that distance: the fraction
      // of an open's echo. The distance was clamped at 0 m first.
      const double share = peak.raw_amplitude / full_echo_raw(metres);
      // With the link up, no echo is taken as a fault, because the pair carries the link, and
      // every peak is kept as a discontinuity.
      if (share >= kFaultEchoShare && !link_up) {
        // The first echo as strong as an open's is the fault; nothing beyond
        // it comes back.
        p.kind = peak.positive ? PairKind::open : PairKind::short_circuit;
        p.distance_m = metres;
        p.amplitude = amplitude;
        p.echo_share = share;
        break;
      }
      p.discontinuities.push_back({metres, amplitude, share});
    }
    // A pair with no fault but some echoes becomes a discontinuity, described by its highest echo
    // share. A pair with no echoes stays terminated with no distance.
    if (p.kind == PairKind::terminated && !p.discontinuities.empty()) {
      p.kind = PairKind::discontinuity;
      const auto strongest = std::max_element(p.discontinuities.begin(), p.discontinuities.end(),
                                              [](const Discontinuity& x, const Discontinuity& y) { return x.echo_share < y.echo_share; });
      p.distance_m = strongest->distance_m;
      p.amplitude = strongest->amplitude;
      p.echo_share = strongest->echo_share;
    }
    pairs.push_back(p);
  }
  return pairs;
}

SectionResult judge_reflectometry(const ReflectometryMeasure& m, const Limits& limits) {
  if (!m.failure.empty()) return error_section(SectionId::reflectometry, m.failure);
  SectionResult s = section(SectionId::reflectometry);
  const double reach = reflectometry_reach_m();
  const std::string within = "within " + number(reach, "%.0f") + " m";
  // The threshold mentions faults and the echo limit only when the limits actually judge them.
  s.threshold = std::string("the test finishes") +
                (limits.reflectometry_faults_allowed ? "" : ", no pair shows an open, short or cross") +
                (limits.reflectometry_echo_max < 1.0
                     ? ", no discontinuity echoes more than " + limit(limits.reflectometry_echo_max) + " of an open's"
                     : "") +
                ", and with the link down something " + within + " explains it";
  s.cable_length_m = m.cable_length_m;
  s.fields.push_back(number_field<int64_t>("averaging", "Pulses averaged", std::optional<int64_t>(m.averaging)));
  s.fields.push_back(number_field<double>("reach_m", "Reach", std::optional<double>(reach), "m"));
  s.fields.push_back(text_field("link_up", "Link before the test",
                                m.link_up ? std::optional<std::string>(*m.link_up ? "up" : "down") : std::nullopt));
  if (!m.table) {
    s.verdict = Verdict::fail;
    s.reason = "the PHY did not finish the test or reported it failed";
    return s;
  }
  // An unknown link state counts as down here, so strong echoes can still be taken as faults. The
  // link-down verdict below needs the state known to be down.
  const bool link_up = m.link_up.value_or(false);
  s.pairs = pairs_from_tdr(*m.table, link_up);
  std::vector<std::string> faults, echoes, strong;
  for (const PairReflection& p : s.pairs) {
    // Four fields are added per pair, keyed by the pair letter, for example pair_A_kind and
    // pair_A_distance_m.
    s.fields.push_back(text_field("pair_" + p.pair + "_kind", "Pair " + p.pair, pair_kind_name(p.kind)));
    s.fields.push_back(number_field<double>("pair_" + p.pair + "_distance_m", "Pair " + p.pair + " distance",
                                            p.distance_m, "m"));
    s.fields.push_back(number_field<double>("pair_" + p.pair + "_amplitude", "Pair " + p.pair + " amplitude",
                                            p.amplitude));
    s.fields.push_back(number_field<double>("pair_" + p.pair + "_echo_share", "Pair " + p.pair + " echo, share of an open's",
                                            p.echo_share));
    if (p.kind == PairKind::crossed) {
      faults.push_back("pair " + p.pair + " crossed with the other pair");
    } else if (p.kind == PairKind::open || p.kind == PairKind::short_circuit) {
      faults.push_back("pair " + p.pair + " " + pair_kind_name(p.kind) + (p.distance_m ? " at " + number(*p.distance_m, "%.0f") + " m" : std::string()) +
                       " (echo " + number(p.echo_share.value_or(0.0) * 100.0, "%.0f") + " % of an open's)");
    }
    for (const Discontinuity& d : p.discontinuities) {
      const std::string text = "pair " + p.pair + " discontinuity at " + number(d.distance_m, "%.0f") + " m (amplitude " +
                               number(d.amplitude, "%.3g") + ", echo " + number(d.echo_share * 100.0, "%.0f") +
                               " % of an open's" +
                               (link_up && d.echo_share >= kFaultEchoShare ? ", as strong as an open's, but the pair carries the link" : "") + ")";
      echoes.push_back(text);
      // An echo limit of 1.0 or more switches the strong-echo check off.
      if (limits.reflectometry_echo_max < 1.0 && d.echo_share > limits.reflectometry_echo_max) strong.push_back(text);
    }
  }
  std::string beyond;
  // The beyond note is added only when a measured cable length exceeds the reach.
  if (m.cable_length_m && *m.cable_length_m > reach)
    beyond = "; the cable is " + number(*m.cable_length_m, "%.0f") + " m long, so its last " +
             number(*m.cable_length_m - reach, "%.0f") + " m lie beyond the reach";
  const std::string seen = echoes.empty() ? std::string() : "; " + join(echoes, "; ");
  // Verdicts are decided in this order: faults (a pass if the limits allow them), then echoes
  // above the limit, then a link known to be down with nothing to explain it, and otherwise a
  // pass.
  if (!faults.empty()) {
    s.verdict = limits.reflectometry_faults_allowed ? Verdict::pass : Verdict::fail;
    s.reason = join(faults, "; ") + seen;
  } else if (!strong.empty()) {
    s.verdict = Verdict::fail;
    s.reason = join(strong, "; ") + " (limit " + limit(limits.reflectometry_echo_max * 100.0) + " %)";
  } else if (m.link_up && !*m.link_up) {
    s.verdict = Verdict::fail;
    s.reason = "the link is down, but no open, short or cross " + within + " on either pair explains it: the fault "
               "lies beyond " + number(reach, "%.0f") + " m, or at the partner" + seen + beyond;
  } else {
    s.verdict = Verdict::pass;
    s.reason = "no open, short or cross " + within + " on either pair" + seen + beyond;
  }
  return s;
}

// ---- Traffic ----

SectionResult judge_traffic(const TrafficMeasure& m, const Limits& limits) {
  SectionResult s = section(SectionId::traffic);
  // The threshold is set before the failure check so the error section below can keep it.
  s.threshold = "every frame sent; at most " + std::to_string(limits.traffic_lost_frames_max) +
                " lost and " + std::to_string(limits.traffic_error_frames_max) + " received damaged";
  s.traffic_path = m.path;
  s.counters = m.counters;
  s.fields.push_back(text_field("path", "Frames returned through", m.path.empty() ? std::nullopt : std::optional(m.path)));
  s.fields.push_back(text_field("path_why", "Path chosen because", m.path_why.empty() ? std::nullopt : std::optional(m.path_why)));
  s.fields.push_back(number_field<int64_t>("frames", "Frames in the burst", std::optional<int64_t>(m.frames)));
  s.fields.push_back(number_field<int64_t>("frame_length", "Frame length", std::optional<int64_t>(m.frame_length), "bytes"));
  // A failed burst still keeps the fields, path and counters already gathered, copied into the
  // error section.
  if (!m.failure.empty()) {
    SectionResult e = error_section(SectionId::traffic, m.failure);
    e.threshold = s.threshold;
    e.fields = std::move(s.fields);
    e.traffic_path = m.path;
    e.counters = m.counters;
    return e;
  }
  std::optional<int64_t> tx, rx;
  int64_t damaged = 0;
  bool all_read = true;
  // Any unread counter makes the section an error. tx_frames and rx_frames are picked out by key,
  // and all error counters are summed as damaged frames.
  for (const CounterValue& c : m.counters) {
    s.fields.push_back(number_field<int64_t>(c.key, c.label, c.value));
    if (!c.value) {
      all_read = false;
      s.errors.push_back(c.label + " could not be read");
    }
    if (c.key == "tx_frames") tx = c.value;
    if (c.key == "rx_frames") rx = c.value;
    if (c.error_counter && c.value) damaged += *c.value;
  }
  if (!all_read || !tx || !rx) {
    s.verdict = Verdict::error;
    s.reason = "could not be measured: the chassis counters could not be read";
    return s;
  }
  // Lost frames are those sent but neither received nor damaged, floored at 0: tx 1000, rx 990 and
  // 4 damaged give 6 lost.
  const int64_t lost = std::max<int64_t>(0, *tx - *rx - damaged);
  s.fields.push_back(number_field<int64_t>("lost_frames", "Frames lost", std::optional<int64_t>(lost)));
  s.fields.push_back(number_field<int64_t>("damaged_frames", "Frames received damaged", std::optional<int64_t>(damaged)));
  std::vector<std::string> problems;
  // A short send gets its own reason, and when the link was down it explains that the port sends
  // only on a link.
  if (*tx < m.frames) {
    problems.push_back(!m.link_up ? "the chassis sent " + std::string(*tx == 0 ? "none" : "only " + std::to_string(*tx)) +
                                        " of " + std::to_string(m.frames) +
                                        " frames: the link was down as the burst started, and the chassis port sends "
                                        "only on a link"
                                  : "only " + std::to_string(*tx) + " of " + std::to_string(m.frames) + " frames sent");
  }
  // When nothing came back at all, that alone is reported; the lost-frames limit is checked only
  // otherwise.
  if (*tx > 0 && *rx == 0 && damaged == 0) {
    problems.push_back("none of " + std::to_string(*tx) + " frames came back through the " + m.path);
  } else if (lost > limits.traffic_lost_frames_max) {
    problems.push_back(std::to_string(lost) + " of " + std::to_string(*tx) + " frames did not come back through the " +
                       m.path + " (limit " + std::to_string(limits.traffic_lost_frames_max) + ")");
  }
  if (damaged > limits.traffic_error_frames_max)
    problems.push_back(std::to_string(damaged) + " frames came back damaged (limit " +
                       std::to_string(limits.traffic_error_frames_max) + ")");
  if (problems.empty()) {
    s.verdict = Verdict::pass;
    s.reason = std::to_string(*rx) + " of " + std::to_string(*tx) + " frames back through the " + m.path +
               (damaged ? ", " + std::to_string(damaged) + " damaged" : std::string());
  } else {
    s.verdict = Verdict::fail;
    s.reason = join(problems, "; ");
  }
  return s;
}

// ---- Register dump ----

std::vector<RegisterDumpField> decode_register(int address, uint16_t value) {
  // The register map's own fields (register_fields), reserved bits left out.
  std::vector<RegisterDumpField> out;
  for (const RegisterField& field : register_fields(address)) {
    if (field.name == "Reserved") continue;
    RegisterDumpField f;
    f.bits = field.bits_text();
    f.name = field.name;
    // Bits are written from high to low: bits 3..1 of 0b1010 give "101".
    for (int b = field.high; b >= field.low; --b) f.value += ((value >> b) & 1U) ? '1' : '0';
    out.push_back(std::move(f));
  }
  return out;
}

// Any unread row makes the section an error rather than a fail. The registers-read count is the
// number of rows minus the unread ones.
SectionResult judge_registers(std::vector<RegisterDumpRow> rows, const std::string& failure) {
  SectionResult s = section(SectionId::registers);
  s.threshold = "every direct register reads";
  int unread = 0;
  for (const RegisterDumpRow& r : rows) {
    if (!r.value) {
      ++unread;
      s.errors.push_back(r.name + " could not be read");
    }
  }
  s.fields.push_back(number_field<int64_t>("registers_read", "Registers read",
                                           std::optional<int64_t>(static_cast<int64_t>(rows.size()) - unread)));
  s.registers = std::move(rows);
  if (unread > 0) {
    // A register that does not read is an access the board or chassis
    // failed, not a PHY out of limits.
    s.verdict = Verdict::error;
    s.reason = "could not be measured: " + std::to_string(unread) + (unread == 1 ? " register" : " registers") +
               " could not be read" + (failure.empty() ? std::string() : " (" + failure + ")");
  } else {
    s.verdict = Verdict::pass;
    s.reason = std::to_string(s.registers.size()) + " registers read";
  }
  return s;
}

}  // namespace phylab::report
