#include "report/report_runner_impl.h"

namespace phylab::report {

SectionResult ReportRunner::Impl::identity() {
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

SectionResult ReportRunner::Impl::registers() {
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

SectionResult ReportRunner::Impl::link() {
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

SectionResult ReportRunner::Impl::settings() {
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

SectionResult ReportRunner::Impl::cable_length_section() {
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
void ReportRunner::Impl::note_chassis_failures(int before, const std::string& what) {
  const std::string line = phy.log_line_since(before);
  if (line.empty()) return;
  const std::string& call = d.chassis.last_failed_call();
  phy.note_failure(what + " failed: the chassis refused " + (call.empty() ? std::string("a call") : call) + " (" +
                   line + ")");
}

std::string ReportRunner::Impl::with_log_line(int before) const {
  const std::string line = phy.log_line_since(before);
  return line.empty() ? std::string() : " (" + line + ")";
}

// The chassis counters as the report shows them: none when not read.
std::vector<CounterValue> ReportRunner::Impl::counter_values(const SmartBitsTraffic& traffic, bool read) {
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
bool ReportRunner::Impl::refresh_counters(SmartBitsTraffic& traffic, bool clear, std::string& failure) {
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
void ReportRunner::Impl::burst(SmartBitsTraffic& traffic, TrafficMeasure& m) {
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

SectionResult ReportRunner::Impl::traffic() {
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

SectionResult ReportRunner::Impl::prbs() {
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
void ReportRunner::Impl::run_prbs(PrbsRun& run, bool needs_100) {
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

SectionResult ReportRunner::Impl::reflectometry() {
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

}  // namespace phylab::report
