#include "report/report_runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "link/tick_clock.h"
#include "pages/cable_tests.h"
#include "pages/link_status.h"
#include "pages/loopback_prbs_page.h"
#include "pages/power_modes.h"
#include "pages/prbs_measurement.h"
#include "pages/settings_page.h"
#include "phy/phy_selections.h"
#include "phy/register_addresses.h"
#include "registers/register_access.h"
#include "registers/register_dump.h"
#include "registers/register_map.h"
#include "registers/register_trace.h"
#include "report/report_judgments.h"
#include "chassis/smb_chassis.h"
#include "chassis/chassis_call_log.h"
#include "chassis/smartbits_traffic.h"
#include "util/utc_time.h"
#include "util/number_text.h"

namespace phylab::report {

namespace {

constexpr uint32_t kPollMs = 50;
constexpr uint32_t kStopCheckMs = 100;
// A link that does not come up within the limit is given this much longer
// before the report says there is none, so "too slow" and "none" differ.
constexpr double kLinkGraceS = 2.0;
// PRBS packets as long as the chip takes them with the shortest usual gap,
// so the run checks as many bits as it can.
constexpr uint16_t kPrbsPacketLength = 1500;
constexpr uint16_t kPrbsGap = 12;
constexpr int kTdrAveraging = 6;
constexpr int kTrafficFrameLength = 64;
constexpr const char* kTrafficPattern = "\"AA\"";
constexpr uint16_t kAlcdControlSavedBits = 0xE00F;

// The loopback modes a PRBS run goes through (their JSON names are
// loopback_mode_key()'s).
struct PrbsModeRow {
  int mode;
  bool needs_100;       // the loop exists at 100 Mb/s only
  const char* no_loop;  // why the PHY's checker never sees the stream; null when it does
};
constexpr PrbsModeRow kPrbsModes[] = {
    {kLoopbackPcsInput, false, nullptr},
    {kLoopbackPcsOutput, true, nullptr},
    {kLoopbackDigital, true, nullptr},
    {kLoopbackAnalog, false, nullptr},
    {kLoopbackReverse, false, "reverse loopback sends the line's frames back to the partner, not to the checker"},
    {kLoopbackMii, false, nullptr},
};

// "PCS Input", "PCS Output"... : the option caption without its note.
std::string loopback_name(int mode) { return loopback_mode_title(mode); }


std::string hex4(uint16_t address) { return register_address_hex(address); }

// Every extended register a report may change: the loopback, PRBS and
// cable tests' own.
std::vector<SnapshotRegister> extended_registers_to_save() {
  std::vector<SnapshotRegister> out;
  for (uint16_t address : {regs::kAnalogLoopbackB4, regs::kAnalogLoopbackB8, regs::kPrbsPacketLength}) {
    out.push_back(whole_register(address));
  }
  // The cable length test's control: its start and set-up bits; bits 12:4
  // are the engine's results, which the PHY writes itself.
  out.push_back({regs::kAlcdControl, kAlcdControlSavedBits});
  for (uint16_t address : tdr_setup_registers()) out.push_back(whole_register(address));
  return out;
}

std::string register_name(uint16_t address) { return register_display_name(address); }

// The PHY as the report sees it: every access passes through here, so a
// section knows whether the board or chassis failed one of its accesses,
// and the report knows every register it wrote.
class WatchedAccess final : public RegisterAccess {
 public:
  WatchedAccess(RegisterAccess& phy, SmbControlLog* log, const SmbChassis& chassis)
      : phy_(phy), log_(log), chassis_(chassis) {}

  RegisterRead read(uint16_t address) override {
    const int before = log_failures();
    const RegisterRead r = phy_.read(address);
    if (!r.ok) note("reading register " + hex4(address) + " (" + register_name(address) + ")", "HTReadMII", before);
    return r;
  }
  bool write(uint16_t address, uint16_t value) override {
    const int before = log_failures();
    written_.insert(address);
    const bool ok = phy_.write(address, value);
    if (!ok) note("writing register " + hex4(address) + " (" + register_name(address) + ")", "HTWriteMII", before);
    return ok;
  }

  int failures() const { return failures_; }
  const std::string& last_failure() const { return last_failure_; }
  const std::set<uint16_t>& written() const { return written_; }
  // A failure seen outside this access (a chassis call of the cable tests
  // or the traffic generator).
  void note_failure(std::string text) {
    ++failures_;
    last_failure_ = std::move(text);
  }
  int log_failures() const { return log_ ? log_->failure_count() : 0; }
  // The chassis log's line for a failure logged since `before`, or empty.
  std::string log_line_since(int before) const {
    if (!log_ || log_->failure_count() == before) return {};
    return log_->last_failure();
  }

 private:
  void note(const std::string& what, const char* call, int before) {
    std::string text = what + " failed";
    const std::string line = log_line_since(before);
    // An extended register goes through REGCR/ADDAR: its read can fail in a
    // write, so the chassis names the call that failed.
    const std::string failed = line.empty() || chassis_.last_failed_call().empty() ? call : chassis_.last_failed_call();
    text += line.empty() ? " (no answer through " + failed + ")" : " (" + failed + ": " + line + ")";
    note_failure(std::move(text));
  }

  RegisterAccess& phy_;
  SmbControlLog* log_;
  const SmbChassis& chassis_;
  int failures_ = 0;
  std::string last_failure_;
  std::set<uint16_t> written_;
};

// Watches BMSR's latched-low link bit: a drop between two looks is never
// missed, and each outage counts once.
class LinkWatch {
 public:
  void start(RegisterAccess& phy, double now_s) {
    active_ = true;
    up_ = link_held_since_last_look(phy).value_or(false);
    started_s_ = now_s;
  }
  void stop() { active_ = false; }
  bool active() const { return active_; }
  void look(RegisterAccess& phy, double now_s) {
    if (!active_) return;
    const std::optional<bool> held = link_held_since_last_look(phy);
    if (!held) return;
    if (!*held && up_) drops_.push_back(now_s);
    up_ = *held;
    last_s_ = now_s;
  }
  const std::vector<double>& drops() const { return drops_; }
  double watched_s() const { return std::max(0.0, last_s_ - started_s_); }
  double started_s() const { return started_s_; }

 private:
  bool active_ = false;
  bool up_ = false;
  double started_s_ = 0.0;
  double last_s_ = 0.0;
  std::vector<double> drops_;
};

}  // namespace

const char* traffic_path_name(TrafficPath path) {
  switch (path) {
    case TrafficPath::echo:
      return "echo";
    case TrafficPath::loopback:
      return "loopback";
    case TrafficPath::automatic:
      break;
  }
  return "auto";
}

std::optional<TrafficPath> traffic_path_by_name(std::string_view name) {
  for (TrafficPath p : {TrafficPath::automatic, TrafficPath::echo, TrafficPath::loopback}) {
    if (name == traffic_path_name(p)) return p;
  }
  return std::nullopt;
}

struct ReportRunner::Impl {
  ReportRunner& runner;
  ReportDevices& d;
  const ReportOptions& o;
  WatchedAccess phy;
  ReportProgress progress;
  bool stopped = false;
  uint32_t report_start_ms = 0;
  std::optional<int64_t> cable_length;
  // The PHY as found, captured once before anything else reads it.
  RegisterDump as_found;
  bool found_link_up = false;
  std::string found_loopback;      // in words; empty: none
  std::string found_loopback_key;  // as the command line names it
  LinkWatch watch;
  LinkMeasure link_measure;
  bool link_ran = false;
  bool link_settled = false;  // the link had its time to come up
  std::string capture_failure;  // the first access that failed in the capture
  std::map<uint16_t, std::string> capture_failures;  // each register's, by address
  bool pll_off = false;
  std::vector<std::string> stopping_states;  // found states that stop traffic, loopback and power apart
  std::string forced_text;
  std::optional<bool> line_link_up;  // the link just before the tests that take the line
  std::map<SectionId, SectionResult>* results = nullptr;  // the sections judged so far
  bool line_taken = false;  // a test that takes the line has begun

  Impl(ReportRunner& r, ReportDevices& devices, const ReportOptions& options)
      : runner(r), d(devices), o(options), phy(devices.phy, devices.call_log, devices.chassis) {}

  // The clock's stop token (Ctrl-C, a signal, Cancel, Bench.stop()), or the
  // caller's own question.
  bool stop_now() {
    if (!stopped && (d.clock.stop_token().stop_requested() || (runner.stop_requested && runner.stop_requested())))
      stopped = true;
    return stopped;
  }
  // Stopped a second time: the waits left are skipped.
  bool skip_waits() {
    return stopped && (d.clock.stop_token().requests_since_clear() >= 2 ||
                       (runner.skip_waits_requested && runner.skip_waits_requested()));
  }

  void step(std::string doing) {
    progress.doing = std::move(doing);
    if (runner.on_progress) runner.on_progress(progress);
    ++progress.step;
  }

  double report_seconds() { return (d.clock.now_ms() - report_start_ms) / 1000.0; }
  double seconds_since(uint32_t start_ms) { return (d.clock.now_ms() - start_ms) / 1000.0; }

  // Waits `ms`, window events running and the link watched; false when
  // stopped meanwhile.
  bool wait(uint32_t ms) {
    const uint32_t start = d.clock.now_ms();
    while (!stop_now()) {
      const uint32_t gone = d.clock.now_ms() - start;
      if (gone >= ms) return true;
      d.clock.wait(std::min(ms - gone, kStopCheckMs), true);
      watch.look(phy, report_seconds());
    }
    return false;
  }

  std::optional<uint16_t> found(uint16_t address) const {
    for (const DumpEntry& e : as_found) {
      if (e.address == address) return e.value;
    }
    return std::nullopt;
  }

  std::optional<uint16_t> read(uint16_t address) {
    const RegisterRead r = phy.read(address);
    return r.ok ? std::optional(r.value) : std::nullopt;
  }

  // ---- Before the sections ----

  void capture_as_found() {
    for (const RegisterRecord& reg : register_map()) {
      const int failures_before = phy.failures();
      as_found.push_back({static_cast<uint16_t>(reg.address), read(static_cast<uint16_t>(reg.address))});
      if (phy.failures() > failures_before) {
        capture_failures[static_cast<uint16_t>(reg.address)] = phy.last_failure();
        if (capture_failure.empty()) capture_failure = phy.last_failure();
      }
    }
  }

  RegisterSnapshot snapshot_from_capture() {
    RegisterSnapshot snapshot;
    for (const SnapshotRegister& where : writable_direct_registers()) {
      if (const auto value = found(where.address)) {
        snapshot.registers.push_back({where, *value});
      } else {
        snapshot.unreadable.push_back(where.address);
      }
    }
    const std::vector<SnapshotRegister> extended = extended_registers_to_save();
    const RegisterSnapshot rest = save_registers(phy, extended);
    snapshot.registers.insert(snapshot.registers.end(), rest.registers.begin(), rest.registers.end());
    snapshot.unreadable.insert(snapshot.unreadable.end(), rest.unreadable.begin(), rest.unreadable.end());
    return snapshot;
  }

  // Clears `bits` of direct register `address`, read first; false when an
  // access failed.
  bool clear_bits(uint16_t address, uint16_t bits) {
    const auto now = read(address);
    return now && phy.write(address, static_cast<uint16_t>(*now & ~bits));
  }

  // What was unusual about the PHY when the report began, and the state the
  // tests need.  Every state that stops the PHY from carrying traffic is
  // named, judged by the settings section, and taken out for the tests (all
  // of them are safe to take out: none changes what the tests measure but
  // the state itself); the restore puts each back.  A forced mode is the
  // PHY's configuration: named, and the link judged as it is.
  std::vector<std::string> note_and_prepare_found_state() {
    std::vector<std::string> notes;
    const std::string back = " (taken out for the tests, put back after them)";
    const auto physts = found(regs::kPhysts);
    if (physts) found_link_up = *physts & regs::kPhystsLink;
    if (!physts) {
      notes.push_back("the link state could not be read: " + capture_failures[regs::kPhysts]);
    } else if (!found_link_up) {
      notes.push_back("no link");
    }
    const PowerModeReading power = read_power_mode(phy, d.image);
    if (power.ok && power.mode != PowerMode::Normal) {
      notes.push_back(std::string("power mode ") + power_mode_label(power.mode) +
                      " (set to Normal for the tests, put back after them)");
      set_power_mode(phy, d.image, PowerMode::Normal);
    }
    if (const auto physcr = found(regs::kPhyscr); physcr && (*physcr & regs::kPhyscrDisablePll)) {
      pll_off = true;
      stopping_states.push_back("with the PLL off (PHYSCR bit 15)");
      notes.push_back("the PLL off (PHYSCR " + register_value_hex(*physcr) +
                      ", bit 15 Disable PLL): the PHY has no clock and neither sends nor receives" + back);
      clear_bits(regs::kPhyscr, regs::kPhyscrDisablePll);
    }
    const auto bmcr = found(regs::kBmcr);
    if (bmcr && (*bmcr & regs::kBmcrIsolate)) {
      stopping_states.push_back("isolated from the MAC (BMCR bit 10)");
      notes.push_back("isolated from the MAC (BMCR " + register_value_hex(*bmcr) +
                      ", bit 10 Isolate): no frame crosses the MII" + back);
      clear_bits(regs::kBmcr, regs::kBmcrIsolate);
    }
    if (const auto biscr = found(regs::kBiscr); biscr && (*biscr & regs::kBiscrGenerate)) {
      stopping_states.push_back("with the PRBS generator running (BISCR bit 12)");
      notes.push_back("the PRBS generator running (BISCR " + register_value_hex(*biscr) +
                      ", bit 12 Packet Generation Enable): it sends its own packets instead of the MAC's" + back);
      clear_bits(regs::kBiscr, regs::kBiscrPrbsField);
    }
    if (bmcr && !(*bmcr & regs::kBmcrAnEnable)) {
      const LinkMode forced{(*bmcr & regs::kBmcrSpeed100) ? 100 : 10, (*bmcr & regs::kBmcrFullDuplex) != 0};
      forced_text = "forced to " + link_mode_text(forced) + " (auto-negotiation off)";
      notes.push_back("auto-negotiation off, " + forced_text.substr(0, forced_text.find(" (")) + " (BMCR " +
                      register_value_hex(*bmcr) + "; the link is judged as configured)");
    }
    const LoopbackReadBack loop = read_loopback_mode(phy);
    if (loop.read_ok && loop.selected_mode && *loop.selected_mode != kLoopbackNormal) {
      found_loopback = loopback_name(*loop.selected_mode);
      found_loopback_key = loopback_mode_key(*loop.selected_mode);
      notes.push_back(found_loopback + " loopback on" + (loop.tx_enable_checked ? ", transmitting in MII loopback" : "") + back);
      update_loopback_mode(phy, kLoopbackNormal, false);
    } else if (loop.read_ok && !loop.selected_mode) {
      notes.push_back("several loopback bits set at once" + back);
      found_loopback = "a mixed";
      found_loopback_key = "mixed";
      update_loopback_mode(phy, kLoopbackNormal, false);
    }
    if (const auto anar = found(regs::kAnar); anar && (*anar & regs::kAnarAbilities) != regs::kAnarAbilities)
      notes.push_back("advertising " + abilities_text(*anar) + " only (ANAR " + register_value_hex(*anar) + ", judged as it is)");
    for (uint16_t misr : {regs::kMisr1, regs::kMisr2}) {
      const auto v = found(misr);
      if (!v || !(*v & 0xFF00)) continue;
      std::string latched;
      for (const RegisterField& f : register_fields(misr)) {
        if (f.low >= 8 && f.high == f.low && f.value_of(*v) && f.name != "Reserved")
          latched += (latched.empty() ? "" : ", ") + f.name;
      }
      notes.push_back(register_name(misr) + " " + register_value_hex(*v) + " latched before the report: " + latched);
    }
    return notes;
  }

  // ---- Sections ----

  SectionResult identity() {
    IdentityMeasure m;
    m.phy_id1 = found(regs::kPhyIdr1);
    m.phy_id2 = found(regs::kPhyIdr2);
    m.phycr = found(regs::kPhycr);
    m.mii_address = d.selections.smartbits_mii_address;
    for (uint16_t address : {regs::kPhyIdr1, regs::kPhyIdr2}) {
      if (m.failure.empty() && capture_failures.count(address)) m.failure = capture_failures[address];
    }
    return judge_identity(m);
  }

  SectionResult registers() {
    std::vector<RegisterDumpRow> rows;
    for (const RegisterRecord& reg : register_map()) {
      RegisterDumpRow row;
      row.address = reg.address;
      row.name = reg.name;
      row.value = found(static_cast<uint16_t>(reg.address));
      if (row.value) row.fields = decode_register(reg.address, *row.value);
      rows.push_back(std::move(row));
    }
    SectionResult s = judge_registers(std::move(rows), capture_failure);
    if (s.verdict == Verdict::pass) s.reason += " as found, before the report wrote anything";
    return s;
  }

  // Sections that need the link (or its speed) give a negotiating link its
  // time first, once, when the link section did not run before them.
  void settle_link() {
    if (link_settled) return;
    link_settled = true;
    const uint32_t start = d.clock.now_ms();
    const auto deadline_ms = static_cast<uint32_t>((o.limits.link_time_max_s + kLinkGraceS) * 1000.0);
    while (!stop_now()) {
      const LinkStatus status = read_link_status(phy);
      if (status.link_up || !status.autoneg_enabled || !status.read_ok) return;
      if (d.clock.now_ms() - start >= deadline_ms) return;
      wait(kPollMs);
    }
  }

  SectionResult link() {
    LinkMeasure& m = link_measure;
    m = {};
    link_ran = true;
    link_settled = true;
    m.found_up = found_link_up;
    m.found_loopback = found_loopback;
    m.found_loopback_key = found_loopback_key;
    const LinkStatus before = read_link_status(phy);
    m.autoneg_enabled = before.autoneg_enabled;
    m.forced = before.forced;
    // Auto-negotiation starts again from the advertisement the PHY holds,
    // so the link is timed from a known start and judged as configured.
    if (m.autoneg_enabled) m.restarted = restart_autonegotiation(phy);
    // The restart's write has completed: the link is timed from here to the
    // start of the first read that saw it up.  The polls read PHYSTS alone,
    // so a slow chassis adds one access, not five, to what is timed.
    const uint32_t start = d.clock.now_ms();
    const auto deadline_ms = static_cast<uint32_t>((o.limits.link_time_max_s + kLinkGraceS) * 1000.0);
    // The first look waits a moment so a link that is restarting reads down.
    wait(kPollMs);
    while (!stop_now()) {
      const uint32_t asked = d.clock.now_ms();
      const auto physts = read(regs::kPhysts);
      m.access_s = (d.clock.now_ms() - asked) / 1000.0;
      if (!physts) break;  // the failure makes the section an error
      if (*physts & regs::kPhystsLink) {
        m.link_up = true;
        if (m.restarted) m.seconds_to_link = (asked - start) / 1000.0;
        break;
      }
      if (d.clock.now_ms() - start >= deadline_ms) break;
      wait(kPollMs);
    }
    m.waited_s = seconds_since(start);
    // The watch runs on through the sections that keep the line; it ends,
    // at least link_hold_s later, before the first that takes it.
    if (m.link_up) watch.start(phy, report_seconds());
    const LinkStatus status = read_link_status(phy);
    if (const auto phycr = read(regs::kPhycr)) {
      m.auto_mdix = (*phycr & regs::kPhycrAutoMdix) != 0;
      m.forced_mdix = (*phycr & regs::kPhycrForceMdix) != 0;
    }
    fill_link_figures(m, status);
    return judge_link(m, o.limits);
  }

  // From here on the tests take the line: the link's watch ends, and the
  // link as it is now is what reflectometry's echoes are read against.
  void take_line() {
    if (line_taken) return;
    line_taken = true;
    finish_watch();
    if (o.sections.contains(SectionId::reflectometry)) {
      settle_link();
      const LinkStatus status = read_link_status(phy);
      if (status.read_ok) line_link_up = status.link_up;
    }
  }

  // Ends the link's watch once it has run link_hold_s, and judges the link
  // section again with every drop seen meanwhile.
  void finish_watch() {
    if (!watch.active()) return;
    const double left_s = o.limits.link_hold_s - (report_seconds() - watch.started_s());
    const uint32_t hold_start = d.clock.now_ms();
    if (left_s > 0) wait(static_cast<uint32_t>(left_s * 1000.0));
    watch.look(phy, report_seconds());
    watch.stop();
    if (!link_ran || !results || !results->count(SectionId::link)) return;
    SectionResult& link = (*results)[SectionId::link];
    if (link.verdict == Verdict::error || link.verdict == Verdict::skipped) return;
    link_measure.drops_at_s = watch.drops();
    link_measure.held_s = watch.watched_s();
    SectionResult again = judge_link(link_measure, o.limits);
    again.seconds = link.seconds + seconds_since(hold_start);
    again.started_utc = link.started_utc;
    link = std::move(again);
  }

  void fill_link_figures(LinkMeasure& m, const LinkStatus& status) {
    m.mode = status.mode;
    m.mdix = status.mdix;
    m.partner_negotiates = status.partner_negotiates;
    if (status.read_ok) {
      m.anar = status.anar;
      m.anlpar = status.anlpar;
    }
    m.held_s = watch.watched_s();
    m.drops_at_s = watch.drops();
  }

  SectionResult settings() {
    SettingsMeasure m;
    const PhySettings s = read_back_settings(phy, d.image);
    m.autoneg = s.autoneg == true ? "auto-negotiation" : "forced";
    m.speed = s.speed_mbps == 100 ? "100 Mb/s" : "10 Mb/s";
    m.duplex = s.full_duplex == true ? "full" : "half";
    m.cable = s.cable == CablePairs::mdi ? "MDI" : s.cable == CablePairs::mdix ? "MDI-X" : "automatic MDI/MDI-X";
    m.interface = s.rmii == true ? "RMII" : "MII";
    // The power mode and loopback as found, from the one capture.
    const auto physcr = found(regs::kPhyscr);
    const auto bmcr = found(regs::kBmcr);
    if (physcr && bmcr) {
      const PowerMode mode = decode_power_mode(*physcr, *bmcr);
      m.power_mode = power_mode_label(mode);
      m.power_mode_key = power_mode_key(mode);
      m.power_normal = mode == PowerMode::Normal;
    } else {
      m.failure = "the power mode registers as found could not be read" +
                  (capture_failure.empty() ? std::string() : ": " + capture_failure);
    }
    m.stopping_states = stopping_states;
    m.forced = forced_text;
    m.loopback = found_loopback.empty() ? "Normal" : found_loopback;
    m.loopback_key = found_loopback_key.empty() ? std::string(loopback_mode_key(kLoopbackNormal)) : found_loopback_key;
    return judge_settings(m, o.limits);
  }

  SectionResult cable_length_section() {
    settle_link();
    CableLengthMeasure m;
    const LinkStatus status = read_link_status(phy);
    m.link_100 = status.link_up && status.mode && status.mode->speed_mbps == 100;
    m.link_text = !status.link_up ? "down" : "at " + std::to_string(status.mode ? status.mode->speed_mbps : 0) + " Mb/s";
    if (m.link_100) {
      const int before = phy.log_failures();
      CableDiagnostics cd(d.chassis, d.board, d.selections);
      m.length_m = cd.measure_cable_length();
      // A refused call that left no length is what stopped the measurement.
      if (!m.length_m) note_chassis_failures(before, "the cable length measurement");
      cable_length = m.length_m;
    }
    return judge_cable_length(m, o.limits);
  }

  // The cable tests reach the PHY through the chassis themselves: a call
  // the chassis failed since `before` makes the section an error, named.
  void note_chassis_failures(int before, const std::string& what) {
    const std::string line = phy.log_line_since(before);
    if (line.empty()) return;
    const std::string& call = d.chassis.last_failed_call();
    phy.note_failure(what + " failed: the chassis refused " + (call.empty() ? std::string("a call") : call) + " (" +
                     line + ")");
  }

  std::string with_log_line(int before) const {
    const std::string line = phy.log_line_since(before);
    return line.empty() ? std::string() : " (" + line + ")";
  }

  // The chassis counters as the report shows them: none when not read.
  static std::vector<CounterValue> counter_values(const SmartBitsTraffic& traffic, bool read) {
    std::vector<CounterValue> out;
    for (size_t i = 0; i < kSmbCounterTable.size(); ++i) {
      const SmbCounterRow& row = kSmbCounterTable[i];
      CounterValue c;
      c.key = row.key;
      c.label = row.caption;
      if (read) c.value = traffic.counter_block()[static_cast<size_t>(row.block_index)];
      // Frames that came back damaged; collisions are not receive errors.
      c.error_counter = i >= 3;
      out.push_back(c);
    }
    return out;
  }

  // Reads the counters; false (with the failure noted) when the chassis
  // did not give them.
  bool refresh_counters(SmartBitsTraffic& traffic, bool clear, std::string& failure) {
    const int before = phy.log_failures();
    traffic.refresh_smb_counters(clear);
    if (traffic.counters_read() && phy.log_line_since(before).empty()) return true;
    const std::string line = phy.log_line_since(before);
    const std::string call = traffic.last_failed_call().empty() ? "HTGetCounters" : traffic.last_failed_call();
    failure = std::string(clear ? "reading and clearing" : "reading") + " the chassis counters failed (" + call +
              (line.empty() ? "" : ": " + line) + ")";
    return false;
  }

  // One burst of o.frames; the chassis counters after it.
  void burst(SmartBitsTraffic& traffic, TrafficMeasure& m) {
    if (!refresh_counters(traffic, true, m.failure)) return;
    // Counters from an earlier burst must not count as this one's.
    if (!refresh_counters(traffic, false, m.failure)) return;
    const auto& cleared = traffic.counter_block();
    if (cleared[smartbits_api::kTxPackets] != 0 || cleared[smartbits_api::kRxPackets] != 0) {
      m.failure = "the chassis counters did not clear before the burst";
      m.counters = counter_values(traffic, true);
      return;
    }
    const int before = phy.log_failures();
    const std::string error = traffic.smb_transmit_click(
        {kModeSingleBurst, std::to_string(o.frames), kTrafficPattern, std::to_string(kTrafficFrameLength)});
    if (!error.empty() || !phy.log_line_since(before).empty()) {
      m.failure = "the chassis did not start the burst (" +
                  (error.empty() ? traffic.last_failed_call() + ": " + phy.log_line_since(before) : error) + ")";
      return;
    }
    // Done when everything is sent and nothing moved since the last look;
    // frames still on their way come in meanwhile.
    const uint32_t start = d.clock.now_ms();
    const uint32_t limit_ms = 1000 + static_cast<uint32_t>(o.frames) / 10;
    int64_t tx = -1, rx = -1;
    while (wait(kPollMs)) {
      if (!refresh_counters(traffic, false, m.failure)) return;
      const auto& block = traffic.counter_block();
      const int64_t new_tx = block[smartbits_api::kTxPackets];
      const int64_t new_rx = block[smartbits_api::kRxPackets];
      if (new_tx >= o.frames && new_tx == tx && new_rx == rx) break;
      tx = new_tx;
      rx = new_rx;
      if (d.clock.now_ms() - start > limit_ms) break;
    }
    if (!refresh_counters(traffic, false, m.failure)) return;
    m.counters = counter_values(traffic, true);
  }

  SectionResult traffic() {
    TrafficMeasure m;
    m.frames = o.frames;
    m.frame_length = kTrafficFrameLength;
    SmartBitsTraffic traffic(d.chassis, d.clock);
    settle_link();
    const LinkStatus status = read_link_status(phy);
    m.link_up = status.link_up;
    TrafficPath path = o.traffic_path;
    if (path == TrafficPath::automatic) {
      path = status.link_up ? TrafficPath::echo : TrafficPath::loopback;
      m.path_why = status.link_up ? "the link is up, so the frames go to the partner, which must send them back (auto)"
                                  : "there is no link, so the PHY loops the frames itself (auto)";
    } else {
      m.path_why = std::string("asked for (--traffic-path ") + traffic_path_name(path) + ")";
    }
    if (path == TrafficPath::echo) {
      m.path = "partner's echo";
      burst(traffic, m);
      return judge_traffic(m, o.limits);
    }
    take_line();  // the loop changes the link on purpose
    m.path = "PHY's PCS input loopback";
    if (update_loopback_mode(phy, kLoopbackPcsInput, false) != 0) {
      m.failure = "the PHY's PCS input loopback could not be set: " + phy.last_failure();
      return judge_traffic(m, o.limits);
    }
    wait(kPollMs);
    m.link_up = read_link_status(phy).link_up;
    burst(traffic, m);
    update_loopback_mode(phy, kLoopbackNormal, false);
    return judge_traffic(m, o.limits);
  }

  SectionResult prbs() {
    std::vector<PrbsRun> runs;
    settle_link();
    for (const PrbsModeRow& row : kPrbsModes) {
      PrbsRun run;
      run.mode = row.mode;
      run.mode_key = std::string(loopback_mode_key(row.mode));
      run.mode_name = loopback_name(row.mode);
      if (row.no_loop) {
        ++progress.step;
        run.reason = row.no_loop;
      } else if (stop_now()) {
        ++progress.step;
        run.reason = "stopped before it ran";
      } else {
        step("PRBS in " + run.mode_name + " loopback");
        run_prbs(run, row.needs_100);
      }
      runs.push_back(std::move(run));
    }
    update_loopback_mode(phy, kLoopbackNormal, false);
    return judge_prbs(std::move(runs), o.limits);
  }

  // One loopback mode's run; a loop that exists at 100 Mb/s only is left
  // out (skipped, with the reason) when the loop runs at 10.
  void run_prbs(PrbsRun& run, bool needs_100) {
    run.verdict = Verdict::fail;  // judged later; a run that ran is not skipped
    const int failures_before = phy.failures();
    if (update_loopback_mode(phy, run.mode, false) != 0) {
      run.failure = "the loopback mode could not be set: " + phy.last_failure();
      return;
    }
    // The stream needs a moment to come back through a fresh loop.
    wait(kPollMs);
    const std::optional<int> speed = loop_speed_mbps(phy);
    if (needs_100 && speed && *speed != 100) {
      run.verdict = Verdict::skipped;
      run.speed_mbps = speed;
      run.reason = "this loop exists at 100 Mb/s only; the loop runs at " + std::to_string(*speed) + " Mb/s";
      return;
    }
    PrbsMeasureRequest request;
    request.packet_length = kPrbsPacketLength;
    request.gap = kPrbsGap;
    request.duration_ms = static_cast<uint32_t>(o.prbs_seconds) * 1000U;
    // A loop slower than the one the run length was checked against runs
    // as long as it needs to show the bound with no error.
    if (speed) {
      const double needed_s = prbs_seconds_needed(o.limits.prbs_ber_bound_max, *speed);
      const std::string bound = limit_number_text(o.limits.prbs_ber_bound_max);
      if (needed_s > kMaxPrbsSeconds) {
        run.speed_mbps = speed;
        run.failure = "a loop at " + std::to_string(*speed) + " Mb/s cannot show a BER bound of " + bound +
                      " within the longest run (" + std::to_string(kMaxPrbsSeconds) + " s)";
        return;
      }
      if (needed_s > o.prbs_seconds) {
        request.duration_ms = static_cast<uint32_t>(std::ceil(needed_s)) * 1000U;
        run.longer_why = "run for " + std::to_string(request.duration_ms / 1000) + " s, not " +
                         std::to_string(o.prbs_seconds) + ", so a loop at " + std::to_string(*speed) +
                         " Mb/s can show a BER bound of " + bound;
      }
    }
    const PrbsMeasurement result = measure_prbs(phy, d.clock, request, [this](uint32_t ms) { return wait(ms); });
    run.locked = result.locked;
    run.speed_mbps = result.speed_mbps;
    run.seconds = result.seconds;
    run.bits_checked = result.bits_checked;
    run.errors = result.errors;
    run.errors_exact = result.errors_exact;
    run.lock_losses = result.lock_losses;
    for (const PrbsCountSample& s : result.samples) run.samples.push_back({s.seconds, s.errors, s.exact});
    if (!result.failure.empty()) {
      run.failure = result.failure + (phy.failures() > failures_before ? ": " + phy.last_failure() : std::string());
    }
  }

  SectionResult reflectometry() {
    ReflectometryMeasure m;
    m.averaging = kTdrAveraging;
    m.link_up = line_link_up;
    if (cable_length) m.cable_length_m = static_cast<double>(*cable_length);
    const int before = phy.log_failures();
    CableDiagnostics cd(d.chassis, d.board, d.selections);
    cd.on_register_read = [this, before](int reg, std::optional<uint16_t> value) {
      if (!value) phy.note_failure("reading register " + hex4(static_cast<uint16_t>(reg)) + " for the reflectometry failed" +
                                   with_log_line(before));
    };
    m.table = cd.tdr_measure(kTdrAveraging);
    // A refused call that left no result is what stopped the test.
    if (!m.table) note_chassis_failures(before, "the reflectometry");
    return judge_reflectometry(m, o.limits);
  }

  // ---- After the sections ----

  void restore(const RegisterSnapshot& snapshot, RestoreResult& out) {
    std::map<uint16_t, RegisterChange> changes;
    std::map<uint16_t, uint16_t> saved_mask;
    for (const SavedRegister& saved : snapshot.registers) saved_mask[saved.where.address] = saved.where.writable_mask;
    for (uint16_t address : phy.written()) {
      RegisterChange c;
      c.address = address;
      c.name = register_name(address);
      for (const SavedRegister& saved : snapshot.registers) {
        if (saved.where.address == address) c.found = saved.value;
      }
      if (!c.found && address < kDirectRegisterCount) c.found = found(address);
      c.left = read(address);
      changes[address] = c;
    }
    const RestoreOutcome restored = restore_registers(phy, snapshot);
    for (uint16_t address : restored.failed_writes) {
      out.problems.push_back("register " + register_address_hex(address) + " could not be written back");
    }
    for (const RegisterDifference& difference : restored.differences) {
      out.problems.push_back("register " + describe_difference(difference));
    }
    // A register that could not be saved is as found unless the report
    // wrote it; one it wrote cannot be put back.
    for (uint16_t address : snapshot.unreadable) {
      const std::string what = "register " + register_address_hex(address) + " (" + register_name(address) + ")";
      if (phy.written().count(address)) {
        out.problems.push_back(what + " was written by the report but could not be read before, so it could not be put back");
      } else {
        out.unsaved.push_back(address);
      }
    }
    for (auto& [address, change] : changes) {
      change.restored = read(address);
      const auto mask = saved_mask.count(address) ? saved_mask[address] : uint16_t{0xFFFF};
      change.differs = !change.found || !change.restored || ((*change.found ^ *change.restored) & mask) != 0;
      out.changes.push_back(change);
    }
    // The link is stated apart from the registers: a link slow to come back
    // is no register left changed.
    if (!found_link_up) {
      out.link_after = "the link was down when the report began";
      return;
    }
    const uint32_t start = d.clock.now_ms();
    const auto deadline_ms = static_cast<uint32_t>((o.limits.link_time_max_s + kLinkGraceS) * 1000.0);
    while (true) {
      const auto physts = read(regs::kPhysts);
      if (physts && (*physts & regs::kPhystsLink)) {
        out.link_after = "the link was back up " + number_text(seconds_since(start), 'f', 2) +
                         " s after the registers were put back";
        return;
      }
      if (d.clock.now_ms() - start >= deadline_ms) break;
      if (skip_waits()) {
        out.link_after = "not waited for: stopped a second time";
        return;
      }
      d.clock.wait(kPollMs, true);
    }
    out.link_back = false;
    out.link_after = "the link was up when the report began and was not back " + std::to_string(deadline_ms / 1000) +
                     " s after the registers were put back (every register was put back; a link that takes longer "
                     "to come up is slow, not changed)";
  }
};

ReportRunner::ReportRunner(ReportDevices devices, ReportOptions options)
    : devices_(devices), options_(std::move(options)) {}

Report ReportRunner::run() {
  Impl impl(*this, devices_, options_);
  Report report;
  report.started_utc = utc_now_text();
  report.head = options_.head;
  if (report.head.connection.empty()) report.head.connection = options_.connection;
  report.head.traffic_path = traffic_path_name(options_.traffic_path);
  report.prbs_seconds = options_.prbs_seconds;
  report.frames = options_.frames;
  report.limits = describe_limits(options_.limits);
  impl.report_start_ms = devices_.clock.now_ms();

  // The order the sections run in: what only reads first, then what keeps
  // the link, then what takes the line (loopbacks, reflectometry).
  using Section = SectionResult (Impl::*)();
  const std::pair<SectionId, Section> order[] = {
      {SectionId::identity, &Impl::identity},
      {SectionId::registers, &Impl::registers},
      {SectionId::settings, &Impl::settings},
      {SectionId::link, &Impl::link},
      {SectionId::cable_length, &Impl::cable_length_section},
      {SectionId::traffic, &Impl::traffic},
      {SectionId::prbs, &Impl::prbs},
      {SectionId::reflectometry, &Impl::reflectometry},
  };
  int steps = 2;  // the save and the restore
  for (const auto& [id, run] : order) {
    if (options_.sections.contains(id)) steps += id == SectionId::prbs ? static_cast<int>(std::size(kPrbsModes)) : 1;
  }
  impl.progress.steps = steps;

  impl.step("saving the PHY's registers");
  // One capture of the direct registers before anything else reads them:
  // MISR1/MISR2 and BMSR clear when read, so a second read would lose what
  // they held.
  impl.capture_as_found();
  const RegisterSnapshot snapshot = impl.snapshot_from_capture();
  report.restore.attempted = true;
  report.restore.registers_saved = static_cast<int>(snapshot.registers.size());
  report.found = impl.note_and_prepare_found_state();

  std::map<SectionId, SectionResult> results;
  impl.results = &results;
  for (const auto& [id, run] : order) {
    if (!options_.sections.contains(id)) {
      results[id] = skipped_section(id, "not chosen (--only / --skip)");
      continue;
    }
    if (impl.stop_now()) {
      results[id] = skipped_section(id, "stopped before it ran");
      if (id == SectionId::prbs) impl.progress.step += static_cast<int>(std::size(kPrbsModes));
      else ++impl.progress.step;
      continue;
    }
    if (id == SectionId::prbs || id == SectionId::reflectometry) impl.take_line();
    if (id != SectionId::prbs) impl.step(section_info(id).title);
    const uint32_t section_start = devices_.clock.now_ms();
    const int failures_before = impl.phy.failures();
    const std::string started_utc = utc_now_text();
    SectionResult result = (impl.*run)();
    result.seconds = impl.seconds_since(section_start);
    result.started_utc = started_utc;
    if (impl.stopped) {
      const double seconds = result.seconds;
      result = skipped_section(id, "stopped while it ran");
      result.seconds = seconds;
      result.started_utc = started_utc;
    } else if (impl.phy.failures() > failures_before && result.verdict != Verdict::error &&
               !(id == SectionId::prbs && result.verdict == Verdict::fail)) {
      // The board or chassis failed an access: what was measured cannot be
      // trusted either way.
      SectionResult error = error_section(id, impl.phy.last_failure());
      error.threshold = result.threshold;
      error.fields = std::move(result.fields);
      error.prbs_runs = std::move(result.prbs_runs);
      error.seconds = result.seconds;
      error.started_utc = started_utc;
      result = std::move(error);
    }
    results[id] = std::move(result);
  }
  if (!impl.stopped) impl.finish_watch();
  impl.watch.stop();

  impl.step("putting the PHY's registers back");
  impl.restore(snapshot, report.restore);
  impl.progress.step = impl.progress.steps;
  impl.progress.doing = "done";
  if (on_progress) on_progress(impl.progress);

  for (const SectionInfo& info : kSectionTable) report.sections.push_back(std::move(results[info.id]));
  report.stopped = impl.stopped;
  report.seconds = impl.seconds_since(impl.report_start_ms);
  return report;
}

}  // namespace phylab::report
