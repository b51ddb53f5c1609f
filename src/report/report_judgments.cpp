#include "report/report_judgments.h"

#include <cstdio>
#include <string_view>

#include "registers/register_map.h"
#include "report/confidence_bound.h"

namespace phylab::report {

namespace {

std::string hex4(uint16_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value));
  return buf;
}

std::string number(double value, const char* format = "%g") {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

Field text_field(std::string key, std::string label, std::optional<std::string> text, std::string unit = {}) {
  Field f{std::move(key), std::move(label), {}, std::move(unit)};
  if (text) f.value = std::move(*text);
  return f;
}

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

Field flag_field(std::string key, std::string label, bool flag) { return {std::move(key), std::move(label), flag, {}}; }

SectionResult section(SectionId id) {
  SectionResult s;
  s.id = id;
  return s;
}

// ANAR / ANLPAR bits 8..5 in words, best first.
std::string abilities_text(uint16_t word) {
  static constexpr std::pair<int, const char*> kAbilities[] = {
      {8, "100 full"}, {7, "100 half"}, {6, "10 full"}, {5, "10 half"}};
  std::string text;
  for (const auto& [bit, name] : kAbilities) {
    if (word & (1U << bit)) text += std::string(text.empty() ? "" : ", ") + name;
  }
  return text.empty() ? "nothing" : text;
}

void add_missing(SectionResult& s, const char* what, bool missing) {
  if (missing) s.errors.push_back(std::string(what) + " could not be read");
}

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

// ---- Identity ----

SectionResult judge_identity(const IdentityMeasure& m) {
  SectionResult s = section(SectionId::identity);
  s.threshold = "both identifier registers read, neither 0x0000 nor 0xFFFF; the chassis found the PHY";
  s.fields.push_back(text_field("phy_id1", "PHY identifier 1", m.phy_id1 ? std::optional(hex4(*m.phy_id1)) : std::nullopt));
  s.fields.push_back(text_field("phy_id2", "PHY identifier 2", m.phy_id2 ? std::optional(hex4(*m.phy_id2)) : std::nullopt));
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
    std::snprintf(buf, sizeof buf, "0x%06llX", static_cast<unsigned long long>(*oui));
    oui_text = buf;
  }
  s.fields.push_back(text_field("oui", "OUI", oui_text));
  s.fields.push_back(number_field<int64_t>("model", "Model", model));
  s.fields.push_back(number_field<int64_t>("revision", "Revision", revision));
  s.fields.push_back(number_field<int64_t>("mii_address", "MII address",
                                           m.mii_address >= 0 ? std::optional<int64_t>(m.mii_address) : std::nullopt));
  s.fields.push_back(number_field<int64_t>("phy_address", "PHY address (PHYCR)",
                                           m.phycr ? std::optional<int64_t>(*m.phycr & 0x1F) : std::nullopt));
  add_missing(s, "PHYIDR1", !m.phy_id1);
  add_missing(s, "PHYIDR2", !m.phy_id2);
  add_missing(s, "PHYCR", !m.phycr);

  auto blank = [](uint16_t v) { return v == 0x0000 || v == 0xFFFF; };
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

SectionResult judge_link(const LinkMeasure& m, const Limits& limits) {
  SectionResult s = section(SectionId::link);
  s.threshold = "link up within " + number(limits.link_time_max_s) + " s at " +
                std::to_string(limits.link_speed_min_mbps) + " Mb/s or more" +
                (limits.link_full_duplex ? ", full duplex" : "");
  const bool have_speed = m.link_up && m.speed_mbps.has_value();
  const int mbps = have_speed ? m.speed_mbps.value_or(0) : 0;
  const std::optional<std::string> duplex = m.link_up ? m.duplex : std::nullopt;
  s.fields.push_back(flag_field("autoneg", "Auto-negotiation", m.autoneg_enabled));
  s.fields.push_back(text_field("advertised", "Advertised", m.anar ? std::optional(abilities_text(*m.anar)) : std::nullopt));
  s.fields.push_back(text_field("partner_offers", "Partner offers",
                                m.anlpar ? std::optional(abilities_text(*m.anlpar)) : std::nullopt));
  s.fields.push_back(flag_field("link_up", "Link up", m.link_up));
  s.fields.push_back(number_field<int64_t>("speed_mbps", "Resolved speed",
                                           have_speed ? std::optional<int64_t>(mbps) : std::nullopt, "Mb/s"));
  s.fields.push_back(text_field("duplex", "Resolved duplex", duplex));
  s.fields.push_back(text_field("pairs", "Pairs", m.link_up ? m.pairs : std::nullopt));
  s.fields.push_back(flag_field("autoneg_restarted", "Auto-negotiation restarted to time the link", m.restarted));
  s.fields.push_back(number_field<double>("link_time_s", "Link came up after", m.seconds_to_link, "s"));
  add_missing(s, "ANAR", !m.anar);
  add_missing(s, "ANLPAR", !m.anlpar);

  std::vector<std::string> problems;
  if (!m.link_up) {
    problems.push_back("no link after " + number(m.waited_s, "%.1f") + " s");
  } else {
    if (m.seconds_to_link && *m.seconds_to_link > limits.link_time_max_s)
      problems.push_back("the link took " + number(*m.seconds_to_link, "%.2f") + " s (limit " +
                         number(limits.link_time_max_s) + " s)");
    if (!have_speed) {
      problems.push_back("the resolved speed could not be read");
    } else if (mbps < limits.link_speed_min_mbps) {
      problems.push_back("the link runs at " + std::to_string(mbps) + " Mb/s, below " +
                         std::to_string(limits.link_speed_min_mbps) + " Mb/s (partner offers " +
                         (m.anlpar ? abilities_text(*m.anlpar) : std::string("n/a")) + ")");
    }
    if (limits.link_full_duplex && duplex && *duplex != "full") problems.push_back("the link runs half duplex");
  }
  if (problems.empty()) {
    s.verdict = Verdict::pass;
    s.reason = "link up at " + std::to_string(mbps) + " Mb/s " + duplex.value_or("") + " duplex" +
               (m.seconds_to_link ? " after " + number(*m.seconds_to_link, "%.2f") + " s" : "");
  } else {
    s.verdict = Verdict::fail;
    s.reason = join(problems, "; ");
  }
  return s;
}

// ---- Settings and power ----

SectionResult judge_settings(const SettingsMeasure& m, const Limits& limits) {
  SectionResult s = section(SectionId::settings);
  s.threshold = limits.power_mode_normal ? "settings readable; power mode Normal" : "settings readable";
  auto maybe = [&](const std::string& text) { return m.read_ok ? std::optional(text) : std::nullopt; };
  s.fields.push_back(text_field("autoneg", "Auto-negotiation", maybe(m.autoneg)));
  s.fields.push_back(text_field("speed", "Speed", maybe(m.speed)));
  s.fields.push_back(text_field("duplex", "Duplex", maybe(m.duplex)));
  s.fields.push_back(text_field("cable", "Cable pairs", maybe(m.cable)));
  s.fields.push_back(text_field("interface", "MAC interface", maybe(m.interface)));
  s.fields.push_back(text_field("power_mode", "Power mode", m.power_read_ok ? std::optional(m.power_mode) : std::nullopt));
  add_missing(s, "the settings registers", !m.read_ok);
  add_missing(s, "the power mode registers", !m.power_read_ok);
  if (!m.read_ok || !m.power_read_ok) {
    s.verdict = Verdict::fail;
    s.reason = join(s.errors, "; ");
  } else if (limits.power_mode_normal && !m.power_normal) {
    s.verdict = Verdict::fail;
    s.reason = "the PHY is in power mode " + m.power_mode + ", not Normal";
  } else {
    s.verdict = Verdict::pass;
    s.reason = m.autoneg + ", " + m.interface + ", power mode " + m.power_mode;
  }
  return s;
}

// ---- PRBS ----

void judge_prbs_run(PrbsRun& run, const Limits& limits) {
  const auto ber = bit_error_ratio(run.errors, run.bytes_checked * 8.0);
  run.ber = ber ? std::optional(ber->ratio) : std::nullopt;
  run.ber_upper_95 = ber ? std::optional(ber->upper_bound) : std::nullopt;
  if (!run.locked) {
    run.verdict = Verdict::fail;
    run.reason = "the checker never locked";
  } else if (run.overflow) {
    run.verdict = Verdict::fail;
    run.reason = "more than 255 errors (the counter wrapped)";
  } else if (run.errors > static_cast<uint64_t>(limits.prbs_errors_max)) {
    run.verdict = Verdict::fail;
    run.reason = std::to_string(run.errors) + " errors (limit " + std::to_string(limits.prbs_errors_max) + ")";
  } else if (!ber) {
    run.verdict = Verdict::fail;
    run.reason = "no bytes were checked";
  } else if (ber->upper_bound > limits.prbs_ber_bound_max) {
    run.verdict = Verdict::fail;
    run.reason = "the bit error ratio may be as high as " + number(ber->upper_bound, "%.2e") + " (limit " +
                 number(limits.prbs_ber_bound_max, "%.0e") + ")";
  } else {
    run.verdict = Verdict::pass;
    run.reason = std::to_string(run.errors) + " errors in " + number(run.bytes_checked * 8.0, "%.3g") +
                 " bits, BER below " + number(ber->upper_bound, "%.2e") + " (95 %)";
  }
}

SectionResult judge_prbs(std::vector<PrbsRun> runs, const Limits& limits) {
  SectionResult s = section(SectionId::prbs);
  s.threshold = "checker locked, at most " + std::to_string(limits.prbs_errors_max) +
                " errors and a 95 % BER upper bound of at most " + number(limits.prbs_ber_bound_max, "%.0e") +
                " per loopback mode";
  std::vector<std::string> failed;
  int ran = 0;
  for (PrbsRun& run : runs) {
    if (run.verdict == Verdict::skipped) continue;
    ++ran;
    judge_prbs_run(run, limits);
    if (run.verdict == Verdict::fail) failed.push_back(run.mode_name + ": " + run.reason);
  }
  s.prbs_runs = std::move(runs);
  if (ran == 0) {
    s.verdict = Verdict::skipped;
    s.reason = "no loopback mode applies";
  } else if (!failed.empty()) {
    s.verdict = Verdict::fail;
    s.reason = join(failed, "; ");
  } else {
    s.verdict = Verdict::pass;
    s.reason = std::to_string(ran) + " loopback modes without errors";
  }
  return s;
}

// ---- Cable length ----

SectionResult judge_cable_length(const CableLengthMeasure& m, const Limits& limits) {
  SectionResult s = section(SectionId::cable_length);
  s.threshold = number(limits.cable_length_min_m) + " m to " + number(limits.cable_length_max_m) + " m";
  s.fields.push_back(number_field<int64_t>("length_m", "Cable length", m.length_m, "m"));
  if (!m.link_100) {
    s.verdict = Verdict::skipped;
    s.reason = "the estimate needs a 100 Mb/s link; the link is " + m.link_text;
    return s;
  }
  if (!m.length_m) {
    s.verdict = Verdict::fail;
    s.reason = "the PHY did not finish the measurement";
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

std::vector<PairReflection> pairs_from_tdr(const TdrTable& table) {
  std::vector<PairReflection> pairs;
  const bool crossed = table.explanation.find("found cross") != std::string::npos;
  for (int channel = 0; channel < 2; ++channel) {
    const std::string name = channel == 0 ? "A" : "B";
    const size_t first = static_cast<size_t>(channel) * 5;
    PairReflection p;
    p.pair = name;
    auto number_of = [](const std::string& text) -> std::optional<double> {
      try {
        size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size()) return v;
      } catch (...) {
      }
      return std::nullopt;
    };
    if (table.distance[first] == "terminated") {
      p.kind = "terminated";
    } else if (crossed) {
      p.kind = "crossed";
    } else if (table.explanation.find("channel " + name + " is open") != std::string::npos) {
      p.kind = "open";
    } else if (table.explanation.find("channel " + name + " short") != std::string::npos) {
      p.kind = "short";
    } else {
      p.kind = "none";
    }
    if (p.kind == "open" || p.kind == "short") {
      p.distance_m = number_of(table.distance[first]);
      p.amplitude = number_of(table.amplitude[first]);
    }
    pairs.push_back(p);
  }
  return pairs;
}

SectionResult judge_reflectometry(const ReflectometryMeasure& m, const Limits& limits) {
  SectionResult s = section(SectionId::reflectometry);
  s.threshold = limits.reflectometry_faults_allowed ? "the test finishes"
                                                    : "the test finishes and no pair shows an open, short or cross";
  s.cable_length_m = m.cable_length_m;
  s.fields.push_back(number_field<int64_t>("averaging", "Pulses averaged", std::optional<int64_t>(m.averaging)));
  if (!m.table) {
    s.verdict = Verdict::fail;
    s.reason = "the PHY did not finish the test";
    return s;
  }
  s.pairs = pairs_from_tdr(*m.table);
  std::vector<std::string> faults;
  for (const PairReflection& p : s.pairs) {
    s.fields.push_back(text_field("pair_" + p.pair + "_kind", "Pair " + p.pair, p.kind));
    s.fields.push_back(number_field<double>("pair_" + p.pair + "_distance_m", "Pair " + p.pair + " distance",
                                            p.distance_m, "m"));
    s.fields.push_back(number_field<double>("pair_" + p.pair + "_amplitude", "Pair " + p.pair + " amplitude",
                                            p.amplitude));
    if (p.kind == "open" || p.kind == "short") {
      faults.push_back("pair " + p.pair + " " + p.kind +
                       (p.distance_m ? " at " + number(*p.distance_m, "%.0f") + " m" : std::string()));
    } else if (p.kind == "crossed") {
      faults.push_back("pair " + p.pair + " crossed with the other pair");
    }
  }
  if (!faults.empty() && !limits.reflectometry_faults_allowed) {
    s.verdict = Verdict::fail;
    s.reason = join(faults, "; ");
  } else {
    s.verdict = Verdict::pass;
    s.reason = faults.empty() ? "both pairs terminated" : join(faults, "; ");
  }
  return s;
}

// ---- Traffic ----

SectionResult judge_traffic(const TrafficMeasure& m, const Limits& limits) {
  SectionResult s = section(SectionId::traffic);
  s.threshold = "every frame sent; at most " + std::to_string(limits.traffic_lost_frames_max) +
                " lost and " + std::to_string(limits.traffic_error_frames_max) + " received with errors";
  s.traffic_path = m.path;
  s.counters = m.counters;
  s.fields.push_back(text_field("path", "Frames returned through", m.path.empty() ? std::nullopt : std::optional(m.path)));
  s.fields.push_back(number_field<int64_t>("frames", "Frames in the burst", std::optional<int64_t>(m.frames)));
  s.fields.push_back(number_field<int64_t>("frame_length", "Frame length", std::optional<int64_t>(m.frame_length), "bytes"));
  std::optional<int64_t> tx, rx;
  int64_t errors = 0;
  for (const CounterValue& c : m.counters) {
    s.fields.push_back(number_field<int64_t>(c.key, c.label, c.value));
    if (!c.value) s.errors.push_back(c.label + " could not be read");
    if (c.key == "tx_frames") tx = c.value;
    if (c.key == "rx_frames") rx = c.value;
    if (c.error_counter && c.value) errors += *c.value;
  }
  if (!m.why_not.empty()) {
    s.verdict = Verdict::fail;
    s.reason = m.why_not;
    return s;
  }
  std::vector<std::string> problems;
  if (!tx || !rx) {
    problems.push_back("the chassis counters could not be read");
  } else {
    if (*tx < m.frames) problems.push_back("only " + std::to_string(*tx) + " of " + std::to_string(m.frames) + " frames sent");
    const int64_t lost = *tx - *rx;
    if (lost > limits.traffic_lost_frames_max)
      problems.push_back(std::to_string(lost) + " of " + std::to_string(*tx) + " frames did not come back through the " +
                         m.path + " (limit " + std::to_string(limits.traffic_lost_frames_max) + ")");
  }
  if (errors > limits.traffic_error_frames_max)
    problems.push_back(std::to_string(errors) + " frames received with errors (limit " +
                       std::to_string(limits.traffic_error_frames_max) + ")");
  if (problems.empty()) {
    s.verdict = Verdict::pass;
    s.reason = std::to_string(rx.value_or(0)) + " of " + std::to_string(tx.value_or(0)) + " frames back through the " + m.path;
  } else {
    s.verdict = Verdict::fail;
    s.reason = join(problems, "; ");
  }
  return s;
}

// ---- Register dump ----

std::vector<RegisterDumpField> decode_register(int address, uint16_t value) {
  std::vector<RegisterDumpField> out;
  if (address < 0 || address >= kDirectRegisterCount) return out;
  const RegisterRecord& reg = register_map()[static_cast<size_t>(address)];
  // Bits that share a name (up to an index "[i]") form one field.
  auto base_name = [](const std::string& name) {
    const size_t bracket = name.find('[');
    std::string base = bracket == std::string::npos ? name : name.substr(0, bracket);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base;
  };
  size_t i = 0;
  while (i < reg.bits.size()) {
    const std::string base = base_name(reg.bits[i].name);
    size_t j = i + 1;
    while (j < reg.bits.size() && base_name(reg.bits[j].name) == base && reg.bits[j].name != reg.bits[i].name) ++j;
    // Fields given as one name over several bits ("15-0 RO OUI_MSB") repeat it.
    while (j < reg.bits.size() && reg.bits[j].name == reg.bits[i].name) ++j;
    if (base != "Reserved") {
      RegisterDumpField f;
      const int high = reg.bits[i].bit, low = reg.bits[j - 1].bit;
      f.bits = high == low ? std::to_string(high) : std::to_string(high) + "-" + std::to_string(low);
      f.name = base;
      for (int b = high; b >= low; --b) f.value += ((value >> b) & 1U) ? '1' : '0';
      out.push_back(std::move(f));
    }
    i = j;
  }
  return out;
}

SectionResult judge_registers(std::vector<RegisterDumpRow> rows) {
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
    s.verdict = Verdict::fail;
    s.reason = std::to_string(unread) + " registers could not be read";
  } else {
    s.verdict = Verdict::pass;
    s.reason = std::to_string(s.registers.size()) + " registers read";
  }
  return s;
}

}  // namespace phylab::report
