/*
 * Saves the PHY before the tests, takes out the states found in it that stop traffic, and puts the
 * PHY back afterwards, stating what differs and how the link returned. run() calls these steps in
 * a fixed order: capture_as_found, snapshot_from_capture, note_and_prepare_found_state, the
 * sections, then restore. Both the snapshot and the notes read the single capture through found(),
 * because some registers clear when read. The first write that fails while the PHY is prepared is
 * kept in prepare_failure, and run() then turns each measuring section into an error.
 */
#include "report/report_runner_impl.h"

namespace phylab::report {

// A failed read is detected by the PHY's failure count rising across it. capture_failures keeps
// the failure text for each address, and capture_failure keeps only the first one met.
void ReportRunner::Impl::capture_as_found() {
  for (const RegisterRecord& reg : register_map()) {
    const int failures_before = phy.failures();
    as_found.push_back({static_cast<uint16_t>(reg.address), read(static_cast<uint16_t>(reg.address))});
    if (phy.failures() > failures_before) {
      capture_failures[static_cast<uint16_t>(reg.address)] = phy.last_failure();
      if (capture_failure.empty()) capture_failure = phy.last_failure();
    }
  }
}

// Writable direct registers come from the capture rather than a second read, and those the capture
// lacks are listed as unreadable. Extended registers are read now through save_registers, and
// their results are appended in the same way.
RegisterSnapshot ReportRunner::Impl::snapshot_from_capture() {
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

// A preparation step that failed: the first one is the cause the sections
// that measure are judged an error with.
void ReportRunner::Impl::prepared(bool ok, const std::string& what) {
  // Only the first failure is kept, so the reason names the step that broke first and later
  // failures add nothing.
  if (ok || !prepare_failure.empty()) return;
  prepare_failure = "the PHY could not be prepared for the tests: " + what + " failed";
  if (!phy.last_failure().empty()) prepare_failure += " (" + phy.last_failure() + ")";
}

// Clears `bits` of direct register `address`, read first; false when an
// access failed.
bool ReportRunner::Impl::clear_bits(uint16_t address, uint16_t bits) {
  // This reads the register live, not from the capture. If the read fails, nothing is written. A
  // read of 0x8421 with bits 0x8000 writes 0x0421.
  const auto now = read(address);
  return now && phy.write(address, static_cast<uint16_t>(*now & ~bits));
}

// What was unusual about the PHY when the report began, and the state the
// tests need.  Every state that stops the PHY from carrying traffic is
// named, judged by the settings section, and taken out for the tests (all
// of them are safe to take out: none changes what the tests measure but
// the state itself); the restore puts each back.  A forced mode is the
// PHY's configuration: named, and the link judged as it is.
std::vector<std::string> ReportRunner::Impl::note_and_prepare_found_state() {
  std::vector<std::string> notes;
  const std::string back = " (taken out for the tests, put back after them)";
  const auto physts = found(regs::kPhysts);
  // found_link_up changes only when PHYSTS was captured; a failed read leaves its prior value and
  // adds its own note.
  if (physts) found_link_up = *physts & regs::kPhystsLink;
  if (!physts) {
    notes.push_back("the link state could not be read: " + capture_failures[regs::kPhysts]);
  } else if (!found_link_up) {
    notes.push_back("no link");
  }
  // Power mode is read live. It is switched to Normal only when the read succeeded and the mode
  // was something else; set_power_mode reports success as 0.
  const PowerModeReading power = read_power_mode(phy, d.image);
  if (power.ok && power.mode != PowerMode::Normal) {
    notes.push_back(std::string("power mode ") + power_mode_label(power.mode) +
                    " (set to Normal for the tests, put back after them)");
    prepared(set_power_mode(phy, d.image, PowerMode::Normal) == 0, "setting the power mode to Normal");
  }
  if (const auto physcr = found(regs::kPhyscr); physcr && (*physcr & regs::kPhyscrDisablePll)) {
    pll_off = true;
    stopping_states.push_back("with the PLL off (PHYSCR bit 15)");
    notes.push_back("the PLL off (PHYSCR " + register_value_hex(*physcr) +
                    ", bit 15 Disable PLL): the PHY has no clock and neither sends nor receives" + back);
    prepared(clear_bits(regs::kPhyscr, regs::kPhyscrDisablePll), "switching the PLL on (PHYSCR bit 15)");
  }
  const auto bmcr = found(regs::kBmcr);
  if (bmcr && (*bmcr & regs::kBmcrIsolate)) {
    stopping_states.push_back("isolated from the MAC (BMCR bit 10)");
    notes.push_back("isolated from the MAC (BMCR " + register_value_hex(*bmcr) +
                    ", bit 10 Isolate): no frame crosses the MII" + back);
    prepared(clear_bits(regs::kBmcr, regs::kBmcrIsolate), "ending the isolation (BMCR bit 10)");
  }
  if (const auto biscr = found(regs::kBiscr); biscr && (*biscr & regs::kBiscrGenerate)) {
    stopping_states.push_back("with the PRBS generator running (BISCR bit 12)");
    notes.push_back("the PRBS generator running (BISCR " + register_value_hex(*biscr) +
                    ", bit 12 Packet Generation Enable): it sends its own packets instead of the MAC's" + back);
    // The generate bit is what is tested, but the whole PRBS field is cleared.
    prepared(clear_bits(regs::kBiscr, regs::kBiscrPrbsField), "stopping the PRBS generator (BISCR bits 15:12)");
  }
  // A forced mode is noted but never written, so the link section judges the PHY as configured.
  // The speed is 100 when the speed bit is set and 10 otherwise.
  if (bmcr && !(*bmcr & regs::kBmcrAnEnable)) {
    const LinkMode forced{(*bmcr & regs::kBmcrSpeed100) ? 100 : 10, (*bmcr & regs::kBmcrFullDuplex) != 0};
    forced_text = "forced to " + link_mode_text(forced) + " (auto-negotiation off)";
    // Cutting forced_text at " (" drops its "(auto-negotiation off)" suffix, which the note
    // already states at its start.
    notes.push_back("auto-negotiation off, " + forced_text.substr(0, forced_text.find(" (")) + " (BMCR " +
                    register_value_hex(*bmcr) + "; the link is judged as configured)");
  }
  const LoopbackReadBack loop = read_loopback_mode(phy);
  if (loop.read_ok && loop.selected_mode && *loop.selected_mode != kLoopbackNormal) {
    found_loopback = loopback_name(*loop.selected_mode);
    found_loopback_key = loopback_mode_key(*loop.selected_mode);
    notes.push_back(found_loopback + " loopback on" + (loop.tx_enable_checked ? ", transmitting in MII loopback" : "") + back);
    prepared(update_loopback_mode(phy, kLoopbackNormal, false) == 0, "switching the loopback off");
  } else if (loop.read_ok && !loop.selected_mode) {
    notes.push_back("several loopback bits set at once" + back);
    found_loopback = "a mixed";
    found_loopback_key = "mixed";
    prepared(update_loopback_mode(phy, kLoopbackNormal, false) == 0, "switching the loopback off");
  }
  // ANAR is only noted, never written; the note appears when any of the kAnarAbilities bits is
  // missing.
  if (const auto anar = found(regs::kAnar); anar && (*anar & regs::kAnarAbilities) != regs::kAnarAbilities)
    notes.push_back("advertising " + abilities_text(*anar) + " only (ANAR " + register_value_hex(*anar) + ", judged as it is)");
  for (uint16_t misr : {regs::kMisr1, regs::kMisr2}) {
    const auto v = found(misr);
    // Only MISRs whose upper byte is non-zero are noted. The note names each single-bit field in
    // bits 8 to 15 that is set, leaving out Reserved ones.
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

// Each register the PHY reports as written gets a change record before the restore. Its found
// value comes from the snapshot, or from the capture for a direct register that was not saved, and
// its left value is read live. The map keeps out.changes in ascending address order.
void ReportRunner::Impl::restore(const RegisterSnapshot& snapshot, RestoreResult& out) {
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
  // Failed writes and differences reported by restore_registers become problems, which make
  // RestoreResult::ok() false and therefore the overall verdict fail.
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
    // Only the writable bits count, and all 16 bits for a register that was not saved. Found
    // 0x3100, restored 0x3140 and mask 0xFFBF give (0x0040 & 0xFFBF) = 0, so they do not differ. A
    // found or restored value that is missing always counts as differing.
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
  // The deadline is the link-time limit plus kLinkGraceS, in milliseconds; with the default 5 s
  // limit it is 5 s plus that grace.
  const auto deadline_ms = static_cast<uint32_t>((o.limits.link_time_max_s + kLinkGraceS) * 1000.0);
  while (true) {
    const auto physts = read(regs::kPhysts);
    if (physts && (*physts & regs::kPhystsLink)) {
      out.link_after = "the link was back up " + number_text(seconds_since(start), 'f', 2) +
                       " s after the registers were put back";
      return;
    }
    // The clock difference is taken in uint32_t, so it stays correct when now_ms() wraps.
    if (d.clock.now_ms() - start >= deadline_ms) break;
    // A second stop ends the wait without judging the link, leaving link_back true.
    if (skip_waits()) {
      out.link_after = "not waited for: stopped a second time";
      return;
    }
    d.clock.wait(kPollMs, true);
  }
  out.link_back = false;
  // The seconds in the text come from integer division, so a 7500 ms deadline reads "7 s".
  out.link_after = "the link was up when the report began and was not back " + std::to_string(deadline_ms / 1000) +
                   " s after the registers were put back (every register was put back; a link that takes longer "
                   "to come up is slow, not changed)";
}

}  // namespace phylab::report
