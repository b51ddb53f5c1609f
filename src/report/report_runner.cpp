#include "report/report_runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>

#include "link/tick_clock.h"
#include "pages/settings_page.h"
#include "pages/summary_page.h"
#include "pages/loopback_prbs_page.h"
#include "pages/cable_tests.h"
#include "pages/power_modes.h"
#include "phy/phy_selections.h"
#include "registers/register_access.h"
#include "registers/register_map.h"
#include "registers/register_dump.h"
#include "registers/register_trace.h"
#include "report/report_judgments.h"
#include "smartbits/smartbits_traffic.h"

namespace phylab::report {

namespace {

constexpr uint16_t kBmsr = 0x01;
constexpr uint16_t kPhyIdr1 = 0x02;
constexpr uint16_t kPhyIdr2 = 0x03;
constexpr uint16_t kAnar = 0x04;
constexpr uint16_t kAnlpar = 0x05;
constexpr uint16_t kPhycr = 0x19;
constexpr uint16_t kBmsrLinkStatus = 0x0004;
constexpr uint32_t kPollMs = 50;
constexpr uint32_t kStopCheckMs = 100;
// The PRBS page's status tick: its byte estimate counts one tick per second.
constexpr uint32_t kPrbsTickMs = 1000;
// PRBS packets as long as the chip takes them with the shortest usual gap,
// so the run checks as many bits as it can.
constexpr const char* kPrbsPacketLength = "1500";
constexpr const char* kPrbsGap = "12";
constexpr int kTdrAveraging = 6;
constexpr int kTrafficFrameLength = 64;
constexpr const char* kTrafficPattern = "\"AA\"";

// The loopback modes a PRBS run goes through, and the JSON key of each.
struct PrbsModeRow {
  int mode;
  const char* key;
  bool needs_100;       // the loop exists at 100 Mb/s only
  const char* no_loop;  // why the PHY's checker never sees the stream; null when it does
};
constexpr PrbsModeRow kPrbsModes[] = {
    {kLoopbackPcsInput, "pcs_input", false, nullptr},
    {kLoopbackPcsOutput, "pcs_output", true, nullptr},
    {kLoopbackDigital, "digital", true, nullptr},
    {kLoopbackAnalog, "analog", false, nullptr},
    {kLoopbackReverse, "reverse", false, "reverse loopback sends the line's frames back to the partner, not to the checker"},
    {kLoopbackMii, "mii", false, nullptr},
};

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

std::string utc_now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Every register a report may change: the writable direct ones and the
// extended ones the loopback, PRBS and cable tests write.
std::vector<SnapshotRegister> registers_to_save() {
  std::vector<SnapshotRegister> out = writable_direct_registers();
  for (uint16_t address : {kRegAnalogLoopbackB4, kRegAnalogLoopbackB8, kRegPrbsPacketLength}) {
    out.push_back(whole_register(address));
  }
  for (uint16_t address : tdr_setup_registers()) out.push_back(whole_register(address));
  return out;
}

}  // namespace

struct ReportRunner::Impl {
  ReportRunner& runner;
  ReportDevices& d;
  const ReportOptions& o;
  ReportProgress progress;
  bool stopped = false;
  SummaryView summary;  // the link as the Summary page showed it last
  std::optional<int64_t> cable_length;

  bool stop_now() {
    if (!stopped && runner.stop_requested && runner.stop_requested()) stopped = true;
    return stopped;
  }

  void step(std::string doing) {
    progress.doing = std::move(doing);
    if (runner.on_progress) runner.on_progress(progress);
    ++progress.step;
  }

  // Waits `ms`, window events running; false when stopped meanwhile.
  bool wait(uint32_t ms) {
    const uint32_t start = d.clock.now_ms();
    while (!stop_now()) {
      const uint32_t gone = d.clock.now_ms() - start;
      if (gone >= ms) return true;
      d.clock.wait(std::min(ms - gone, kStopCheckMs), true);
    }
    return false;
  }

  double seconds_since(uint32_t start_ms) { return (d.clock.now_ms() - start_ms) / 1000.0; }

  std::optional<uint16_t> read(uint16_t address) {
    const RegisterRead r = d.phy.read(address);
    return r.ok ? std::optional(r.value) : std::nullopt;
  }

  bool link_up_100() const {
    return summary.link_summary.text == "Up" && summary.speed_summary.text == "100Mbps";
  }

  // ---- Sections ----

  SectionResult identity() {
    IdentityMeasure m;
    m.phy_id1 = read(kPhyIdr1);
    m.phy_id2 = read(kPhyIdr2);
    m.phycr = read(kPhycr);
    m.mii_address = d.selections.smartbits_mii_address;
    return judge_identity(m);
  }

  SectionResult registers() {
    std::vector<RegisterDumpRow> rows;
    for (const RegisterRecord& reg : register_map()) {
      RegisterDumpRow row;
      row.address = reg.address;
      row.name = reg.name;
      row.value = read(static_cast<uint16_t>(reg.address));
      if (row.value) row.fields = decode_register(reg.address, *row.value);
      rows.push_back(std::move(row));
    }
    return judge_registers(std::move(rows));
  }

  SectionResult link() {
    LinkMeasure m;
    const SettingsOptions settings = read_back_settings(d.phy, d.image);
    m.autoneg_enabled = settings.autoneg == kAutonegOn;
    // Restarting auto-negotiation (the Settings page's Update with what the
    // PHY holds) times the link from a known start.
    if (m.autoneg_enabled) m.restarted = update_settings(d.phy, d.image, settings) == 0;
    const uint32_t start = d.clock.now_ms();
    const auto deadline_ms = static_cast<uint32_t>((o.limits.link_time_max_s + 2.0) * 1000.0);
    // The first poll waits a moment so a link that is restarting reads down.
    wait(kPollMs);
    while (!stop_now()) {
      const auto bmsr = read(kBmsr);
      if (bmsr && (*bmsr & kBmsrLinkStatus)) {
        m.link_up = true;
        m.seconds_to_link = seconds_since(start);
        break;
      }
      if (d.clock.now_ms() - start >= deadline_ms) break;
      wait(kPollMs);
    }
    m.waited_s = seconds_since(start);
    summary = refresh_summary(d.phy);
    m.anar = read(kAnar);
    m.anlpar = read(kAnlpar);
    if (m.link_up) {
      m.speed_mbps = summary.speed_summary.text == "10Mbps" ? 10 : summary.speed_summary.text == "100Mbps" ? 100 : 0;
      if (summary.duplex_summary.text != kSummaryNoValueText) m.duplex = summary.duplex_summary.text == "Full" ? "full" : "half";
      if (summary.cable_swap_summary.text != kSummaryNoValueText) m.pairs = summary.cable_swap_summary.text;
      if (m.speed_mbps == 0) m.speed_mbps.reset();
    }
    return judge_link(m, o.limits);
  }

  SectionResult settings() {
    SettingsMeasure m;
    const SettingsOptions s = read_back_settings(d.phy, d.image);
    m.read_ok = s.autoneg >= 0 && s.Speed >= 0 && s.Duplex >= 0 && s.cable_crossover >= 0 && s.MII_RMII >= 0;
    m.autoneg = s.autoneg == kAutonegOn ? "auto-negotiation" : "forced";
    m.speed = s.Speed == kSpeed100 ? "100 Mb/s" : "10 Mb/s";
    m.duplex = s.Duplex == kDuplexFull ? "full" : "half";
    m.cable = s.cable_crossover == kCableMdi ? "MDI" : s.cable_crossover == kCableMdix ? "MDI-X" : "automatic MDI/MDI-X";
    m.interface = s.MII_RMII == kInterfaceRmii ? "RMII" : "MII";
    const PowerModeReading power = read_power_mode(d.phy, d.image);
    m.power_read_ok = power.ok;
    m.power_normal = power.mode == PowerMode::Normal;
    m.power_mode = power.label_text;
    return judge_settings(m, o.limits);
  }

  SectionResult cable_length_section() {
    CableLengthMeasure m;
    summary = refresh_summary(d.phy);
    m.link_100 = link_up_100();
    m.link_text = summary.link_summary.text != "Up" ? "down" : "at " + summary.speed_summary.text;
    if (m.link_100) {
      CableDiagnostics cd(d.chassis, d.board, d.selections);
      m.length_m = cd.measure_cable_length();
      cable_length = m.length_m;
    }
    return judge_cable_length(m, o.limits);
  }

  // One burst of o.frames; the chassis counters after it.
  std::vector<CounterValue> burst(SmartBitsTraffic& traffic, std::string& why_not) {
    traffic.refresh_smb_counters(true);
    const std::string error = traffic.smb_transmit_click(
        {kModeSingleBurst, std::to_string(o.frames), kTrafficPattern, std::to_string(kTrafficFrameLength)});
    if (!error.empty()) why_not = error;
    // A 64-byte frame takes under 7 us at 10 Mb/s... the burst's own time
    // and a second's grace; frames still on their way come in meanwhile.
    const uint32_t start = d.clock.now_ms();
    const uint32_t limit_ms = 1000 + static_cast<uint32_t>(o.frames) / 10;
    int64_t tx = 0, rx = -1;
    while (why_not.empty() && wait(kPollMs)) {
      traffic.refresh_smb_counters(false);
      const auto& block = traffic.counter_block();
      const int64_t new_tx = block[smartbits_api::kTxPackets];
      const int64_t new_rx = block[smartbits_api::kRxPackets];
      // Done when everything is sent and nothing moved since the last look.
      if (new_tx >= o.frames && new_tx == tx && new_rx == rx) break;
      tx = new_tx;
      rx = new_rx;
      if (d.clock.now_ms() - start > limit_ms) break;
    }
    traffic.refresh_smb_counters(false);
    std::vector<CounterValue> out;
    static constexpr std::array<const char*, kSmbCounterRows> kKeys{
        "tx_frames", "rx_frames", "collisions", "crc_errors", "alignment_errors", "oversize", "undersize"};
    for (size_t i = 0; i < kSmbCounterTable.size(); ++i) {
      const SmbCounterRow& row = kSmbCounterTable[i];
      CounterValue c;
      c.key = kKeys[i];
      c.label = row.caption;
      c.value = traffic.counter_block()[static_cast<size_t>(row.block_index)];
      c.error_counter = i >= 2;
      out.push_back(c);
    }
    return out;
  }

  static int64_t counter(const std::vector<CounterValue>& counters, const char* key) {
    for (const CounterValue& c : counters) {
      if (c.key == key) return c.value.value_or(0);
    }
    return 0;
  }

  SectionResult traffic() {
    TrafficMeasure m;
    m.frames = o.frames;
    m.frame_length = kTrafficFrameLength;
    SmartBitsTraffic traffic(d.chassis, d.clock);
    summary = refresh_summary(d.phy);
    // Through the partner when it echoes; a partner that sends nothing back
    // leaves the PHY's own PCS input loop.
    if (summary.link_summary.text == "Up") {
      m.path = "partner's echo";
      m.counters = burst(traffic, m.why_not);
      if (counter(m.counters, "rx_frames") > 0 || !m.why_not.empty() || stopped) return judge_traffic(m, o.limits);
    }
    m.path = "PHY's PCS input loopback";
    m.why_not.clear();
    if (update_loopback_mode(d.phy, kLoopbackPcsInput, false) != 0) {
      m.why_not = "the PHY's loopback could not be set";
      return judge_traffic(m, o.limits);
    }
    wait(kPollMs);
    m.counters = burst(traffic, m.why_not);
    update_loopback_mode(d.phy, kLoopbackNormal, false);
    return judge_traffic(m, o.limits);
  }

  SectionResult prbs() {
    summary = refresh_summary(d.phy);
    const bool at_100 = summary.speed_summary.text != "10Mbps";
    std::vector<PrbsRun> runs;
    for (const PrbsModeRow& row : kPrbsModes) {
      PrbsRun run;
      run.mode = row.mode;
      run.mode_key = row.key;
      run.mode_name = trimmed(loopback_mode_caption(row.mode));
      if (const size_t paren = run.mode_name.find(" ("); paren != std::string::npos) run.mode_name.resize(paren);
      if (!row.no_loop && !(row.needs_100 && !at_100) && !stop_now()) {
        step("PRBS in " + run.mode_name + " loopback");
        run_prbs(run);
      } else if (row.no_loop) {
        ++progress.step;
        run.reason = row.no_loop;
      } else if (row.needs_100 && !at_100) {
        ++progress.step;
        run.reason = "this loop exists at 100 Mb/s only; the PHY runs at 10 Mb/s";
      } else {
        ++progress.step;
        run.reason = "stopped before it ran";
      }
      runs.push_back(std::move(run));
    }
    update_loopback_mode(d.phy, kLoopbackNormal, false);
    return judge_prbs(std::move(runs), o.limits);
  }

  void run_prbs(PrbsRun& run) {
    run.verdict = Verdict::fail;  // judged later; a run that ran is not skipped
    if (update_loopback_mode(d.phy, run.mode, false) != 0) {
      run.reason = "the loopback mode could not be set";
      return;
    }
    PrbsTest test(d.phy);
    // The stream needs a moment to come back through a fresh loop.
    wait(kPollMs);
    if (!test.run_stop_prbs({kPrbsPacketLength, kPrbsGap}).empty()) return;
    const uint32_t start = d.clock.now_ms();
    run.samples.push_back({0.0, 0});
    for (int tick = 1; tick <= o.prbs_seconds; ++tick) {
      const uint32_t due = static_cast<uint32_t>(tick) * kPrbsTickMs;
      const uint32_t gone = d.clock.now_ms() - start;
      if (gone < due && !wait(due - gone)) break;
      test.update_prbs_status(refresh_summary(d.phy).speed_summary.text);
      run.overflow = test.view().error_text == kPrbsOverflowText;
      run.samples.push_back({seconds_since(start), test.last_error_count()});
    }
    run.seconds = seconds_since(start);
    test.run_stop_prbs({});
    run.errors = test.last_error_count();
    run.bytes_checked = test.byte_estimate();
    run.locked = run.bytes_checked > 0.0;
  }

  SectionResult reflectometry() {
    ReflectometryMeasure m;
    m.averaging = kTdrAveraging;
    if (cable_length) m.cable_length_m = static_cast<double>(*cable_length);
    CableDiagnostics cd(d.chassis, d.board, d.selections);
    m.table = cd.tdr_measure(kTdrAveraging);
    return judge_reflectometry(m, o.limits);
  }
};

ReportRunner::ReportRunner(ReportDevices devices, ReportOptions options)
    : devices_(devices), options_(std::move(options)) {}

Report ReportRunner::run() {
  Impl impl{*this, devices_, options_, {}, false, {}, std::nullopt};
  Report report;
  report.started_utc = utc_now();
  report.connection = options_.connection;
  report.prbs_seconds = options_.prbs_seconds;
  report.frames = options_.frames;
  report.limits = describe_limits(options_.limits);
  const uint32_t started = devices_.clock.now_ms();

  // The order the sections run in: what only reads first, then what keeps
  // the link, then what takes the line (loopbacks, reflectometry).
  using Section = SectionResult (Impl::*)();
  const std::pair<SectionId, Section> order[] = {
      {SectionId::identity, &Impl::identity},
      {SectionId::registers, &Impl::registers},
      {SectionId::link, &Impl::link},
      {SectionId::settings, &Impl::settings},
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
  const RegisterSnapshot snapshot = save_registers(devices_.phy, registers_to_save());
  report.restore.attempted = true;
  report.restore.registers_saved = static_cast<int>(snapshot.registers.size());
  for (uint16_t address : snapshot.unreadable) {
    report.restore.problems.push_back("register " + register_address_hex(address) +
                                      " could not be saved");
  }

  std::map<SectionId, SectionResult> results;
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
    if (id != SectionId::prbs) impl.step(section_info(id).title);
    const uint32_t section_start = devices_.clock.now_ms();
    SectionResult result = (impl.*run)();
    result.seconds = impl.seconds_since(section_start);
    if (impl.stopped) {
      const double seconds = result.seconds;
      result = skipped_section(id, "stopped while it ran");
      result.seconds = seconds;
    }
    results[id] = std::move(result);
  }

  impl.step("putting the PHY's registers back");
  const RestoreOutcome restored = restore_registers(devices_.phy, snapshot);
  for (uint16_t address : restored.failed_writes) {
    report.restore.problems.push_back("register " + register_address_hex(address) +
                                      " could not be written back");
  }
  for (const RegisterDifference& difference : restored.differences) {
    report.restore.problems.push_back("register " + describe_difference(difference));
  }
  impl.progress.step = impl.progress.steps;
  impl.progress.doing = "done";
  if (on_progress) on_progress(impl.progress);

  for (const SectionInfo& info : kSectionTable) report.sections.push_back(std::move(results[info.id]));
  report.stopped = impl.stopped;
  report.seconds = impl.seconds_since(started);
  return report;
}

}  // namespace phylab::report
