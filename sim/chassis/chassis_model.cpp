/*
 * Simulates the chassis behind one mutex: sessions, slot owners, each port's generator set-up and
 * counters, and a bounded log of MII transactions. Each library call locks, checks the session and
 * the hub/slot/port through check_slot or check_port, and then acts. Calls that read or change a
 * generator first call advance. advance turns the clock time since the port's last update into
 * frames sent at the line's speed. It then spreads the frames that come back over the receive
 * counters. Only the card in options_.phy_slot reaches the MDIO bus and gets a line from the
 * source.
 */
#include "sim/chassis/chassis_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <utility>

#include "sim/chassis/chassis_wire.h"
#include "chassis/smartbits_api.h"

namespace phylab::sim {

namespace api = phylab::smartbits_api;
// Counter indices come from the library header, so both counts must agree for the counter arrays
// to be indexed by them.
static_assert(ChassisModel::kCounterCount == api::kCounterCount);

namespace {

// How the frames an echoing partner damages reach the receiver: mostly with
// a bad CRC, some with dribble bits (alignment), some cut short, some run on.
struct EchoDamage {
  int counter;
  double share;
};
// The four shares add up to 1, so all echo corruption lands on these error counters. The order
// matches damage_carry's four entries.
constexpr EchoDamage kEchoDamage[] = {
    {api::kCrcErrors, 0.6}, {api::kAlignmentErrors, 0.2}, {api::kUndersize, 0.1}, {api::kOversize, 0.1}};

// Whole frames of `amount` (carrying the fraction over), at most `limit`.
uint64_t take_share(double& carry, double amount, uint64_t limit) {
  // Example: carry 0.4 and amount 1.3 make 1.7, one frame is taken, and 0.7 carries to the next
  // call.
  carry += amount;
  const double whole = std::floor(carry);
  const uint64_t taken = std::min<uint64_t>(limit, static_cast<uint64_t>(whole));
  carry -= static_cast<double>(taken);
  // When limit capped the take, the carry is cut back below 1. With limit 0 and 1.7 it becomes
  // 0.7, so frames that found nothing to hit do not pile up.
  if (carry >= 1.0) carry -= std::floor(carry);  // nothing left to take it from
  return taken;
}

}  // namespace

std::string MiiTransaction::text() const {
  // Even a ten-digit reg leaves the text well under 48 bytes.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s reg %u = 0x%04X", write ? "write" : "read", reg, value);
  return buffer;
}

ChassisModel::ChassisModel(MdioBus& bus, const SimClock& clock, LineSource line, ChassisOptions options)
    : bus_(bus), clock_(clock), line_(std::move(line)), options_(options) {}

ChassisModel::SessionId ChassisModel::open_session() {
  std::lock_guard lock(mutex_);
  Session session;
  // Ids start at 1 and only grow, so 0 stays free to mark an unowned slot in owner_.
  session.id = next_session_++;
  sessions_.push_back(session);
  return session.id;
}

void ChassisModel::close_session(SessionId session) {
  std::lock_guard lock(mutex_);
  // Slots are released before the session entry goes, while owner_ still names it.
  release_slots(session);
  std::erase_if(sessions_, [session](const Session& s) { return s.id == session; });
}

ChassisModel::Session* ChassisModel::find_session(SessionId session) {
  for (Session& s : sessions_)
    if (s.id == session) return &s;
  return nullptr;
}

const ChassisModel::Session* ChassisModel::find_session(SessionId session) const {
  for (const Session& s : sessions_)
    if (s.id == session) return &s;
  return nullptr;
}

int32_t ChassisModel::link(SessionId session) {
  std::lock_guard lock(mutex_);
  Session* s = find_session(session);
  // An unknown session reads as not linked.
  if (s == nullptr) return api::PORT_NOT_LINKED;
  if (s->linked) return api::PORT_ALREADY_LINKED;
  s->linked = true;
  return 0;
}

int32_t ChassisModel::unlink(SessionId session) {
  std::lock_guard lock(mutex_);
  Session* s = find_session(session);
  if (s == nullptr || !s->linked) return api::PORT_NOT_LINKED;
  // Unlinking gives the slots back just as closing the connection does; the
  // session itself stays open for a later link.
  s->linked = false;
  // Unlinking resets the mapping mode, so a later link starts from mode 0.
  s->port_mapping_mode = 0;
  release_slots(session);
  return 0;
}

void ChassisModel::release_slots(SessionId session) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (owner_[slot] != session) continue;
    // Nobody could stop a port left running by a session that is gone.
    advance(slot);
    ports_[slot].setup.running = false;
    owner_[slot] = 0;
  }
}

int32_t ChassisModel::check_slot(SessionId session, int32_t hub, int32_t slot) const {
  const Session* s = find_session(session);
  if (s == nullptr || !s->linked) return api::PORT_NOT_LINKED;
  // There is only hub 0, with slots 0 to 3.
  if (hub != 0 || slot < 0 || slot >= kSlotCount) return api::HUB_SLOT_PORT_UNAVAILABLE;
  return 0;
}

int32_t ChassisModel::check_port(SessionId session, int32_t hub, int32_t slot, int32_t port) const {
  if (int32_t code = check_slot(session, hub, slot); code < 0) return code;
  if (port != 0) return api::HUB_SLOT_PORT_UNAVAILABLE;
  // A port can be driven only after its slot was reserved by this same session.
  if (owner_[slot] != session) return api::HUB_SLOT_PORT_UNAVAILABLE;
  return 0;
}

int32_t ChassisModel::slot_ownership(SessionId session, int32_t hub, int32_t slot) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_slot(session, hub, slot); code < 0) return code;
  // 0 means free, 1 means held by the caller, and a slot held by another session is reported as
  // unavailable.
  if (owner_[slot] == 0) return 0;
  if (owner_[slot] == session) return 1;
  return api::HUB_SLOT_PORT_UNAVAILABLE;
}

int32_t ChassisModel::slot_reserve(SessionId session, int32_t hub, int32_t slot) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_slot(session, hub, slot); code < 0) return code;
  // Reserving a slot the session already holds succeeds again.
  if (owner_[slot] != 0 && owner_[slot] != session) return api::HUB_SLOT_PORT_UNAVAILABLE;
  owner_[slot] = session;
  return 0;
}

int32_t ChassisModel::get_controller(SessionId session) {
  std::lock_guard lock(mutex_);
  const Session* s = find_session(session);
  if (s == nullptr || !s->linked) return api::PORT_NOT_LINKED;
  return options_.controller_type;
}

int32_t ChassisModel::set_port_mapping_mode(SessionId session, int32_t mode) {
  std::lock_guard lock(mutex_);
  Session* s = find_session(session);
  if (s == nullptr || !s->linked) return api::PORT_NOT_LINKED;
  if (mode != 0 && mode != 1) return api::PARAMETER_RANGE;
  s->port_mapping_mode = mode;
  return 0;
}

int32_t ChassisModel::port_mapping_mode(SessionId session) const {
  std::lock_guard lock(mutex_);
  const Session* s = find_session(session);
  // Unknown sessions report mode 0.
  return s == nullptr ? 0 : s->port_mapping_mode;
}

bool ChassisModel::card_reaches(int slot, unsigned mii_address) const {
  return slot == options_.phy_slot && mii_address == options_.phy_mii_address;
}

uint16_t ChassisModel::bus_read(int slot, unsigned mii_address, unsigned reg) {
  // The card's own bus holds only the PHY it is cabled to; anything else
  // reads as the pulled-up bus.
  uint16_t value = card_reaches(slot, mii_address) ? bus_.mdio_read(mii_address, reg) : 0xFFFF;
  // Every access is logged, including ones that miss the PHY and never touch the bus.
  record({slot, false, mii_address, reg, value});
  return value;
}

void ChassisModel::bus_write(int slot, unsigned mii_address, unsigned reg, uint16_t value) {
  if (card_reaches(slot, mii_address)) bus_.mdio_write(mii_address, reg, value);
  record({slot, true, mii_address, reg, value});
}

void ChassisModel::record(const MiiTransaction& transaction) {
  mii_log_.push_back(transaction);
  // Past kMiiLogLimit entries the oldest one is dropped, so the log keeps the latest 10000.
  if (mii_log_.size() > kMiiLogLimit) mii_log_.pop_front();
}

int32_t ChassisModel::find_mii_address(SessionId session, int32_t hub, int32_t slot, int32_t port,
                                       uint16_t& mii_address, uint16_t& phy_identifier) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  // Scan the bus by PHY identifier, which reading leaves untouched (the
  // status register has latched bits).
  for (unsigned address = 0; address < 32; ++address) {
    // card_reaches is true for one address at most, so at most one bus read and one log entry
    // happen per call. If the slot is not the PHY slot, the result is DEVICE_NOT_FOUND_ERROR.
    if (!card_reaches(slot, address)) continue;
    uint16_t id = bus_read(slot, address, 2);
    // 0xFFFF is what an address without a PHY returns.
    if (id != 0xFFFF) {
      mii_address = static_cast<uint16_t>(address);
      phy_identifier = id;
      return 0;
    }
  }
  return api::DEVICE_NOT_FOUND_ERROR;
}

int32_t ChassisModel::read_mii(SessionId session, int64_t mii_address, int64_t reg, uint16_t& value, int32_t hub,
                               int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  // Port access is checked before the range, so an unreserved port reports unavailable even with
  // bad arguments.
  if (mii_address < 0 || mii_address > 31 || reg < 0 || reg > 31) return api::PARAMETER_RANGE;
  value = bus_read(slot, static_cast<unsigned>(mii_address), static_cast<unsigned>(reg));
  return 0;
}

int32_t ChassisModel::write_mii(SessionId session, int64_t mii_address, int64_t reg, int64_t value, int32_t hub,
                                int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  if (mii_address < 0 || mii_address > 31 || reg < 0 || reg > 31 || value < 0 || value > 0xFFFF)
    return api::PARAMETER_RANGE;
  bus_write(slot, static_cast<unsigned>(mii_address), static_cast<unsigned>(reg), static_cast<uint16_t>(value));
  return 0;
}

int32_t ChassisModel::transmit_mode(SessionId session, int32_t mode, int32_t hub, int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  if (mode != api::kTransmitContinuous && mode != api::kTransmitSingleBurst) return api::PARAMETER_RANGE;
  advance(slot);
  Port& p = ports_[slot];
  // Switching a running port into single burst reloads the full burst count, while a port already
  // in burst mode keeps what it has left.
  if (p.setup.running && mode == api::kTransmitSingleBurst && p.setup.transmit_mode != mode)
    p.burst_left = p.setup.burst_count;
  p.setup.transmit_mode = mode;
  return 0;
}

int32_t ChassisModel::burst_count(SessionId session, int32_t count, int32_t hub, int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  if (count < 1 || count > kMaxBurstCount) return api::PARAMETER_RANGE;
  ports_[slot].setup.burst_count = count;
  return 0;
}

int32_t ChassisModel::fill_pattern(SessionId session, const std::vector<int32_t>& pattern, int32_t hub,
                                   int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  if (pattern.size() > static_cast<std::size_t>(chassis_wire::kMaxFillEntries)) return api::PARAMETER_RANGE;
  ports_[slot].setup.fill_pattern = pattern;
  return 0;
}

int32_t ChassisModel::data_length(SessionId session, int32_t length, int32_t hub, int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  if (length < kMinDataLength || length > kMaxDataLength) return api::PARAMETER_RANGE;
  // Advancing first charges the frames sent so far at the old length.
  advance(slot);
  ports_[slot].setup.data_length = length;
  return 0;
}

int32_t ChassisModel::run(SessionId session, int32_t mode, int32_t hub, int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  if (mode != api::kRunStart && mode != api::kRunStop) return api::PARAMETER_RANGE;
  advance(slot);
  Port& p = ports_[slot];
  if (mode == api::kRunStop) {
    p.setup.running = false;
  } else if (!p.setup.running) {
    p.setup.running = true;
    p.bit_budget = 0;
    p.burst_left = p.setup.burst_count;
  }
  return 0;
}

int32_t ChassisModel::get_counters(SessionId session, Counters& counters, int32_t hub, int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  advance(slot);
  for (int i = 0; i < kCounterCount; ++i)
    counters[i] = static_cast<int32_t>(static_cast<uint32_t>(ports_[slot].counters[i]));
  return 0;
}

int32_t ChassisModel::set_command(SessionId session, int32_t command, int32_t hub, int32_t slot, int32_t port) {
  std::lock_guard lock(mutex_);
  if (int32_t code = check_port(session, hub, slot, port); code < 0) return code;
  if (command != api::kCommandClearCounters) return kCommandUnsupported;
  advance(slot);
  // Advancing first means the frames sent before the clear do not show up after it.
  ports_[slot].counters.fill(0);
  return 0;
}

std::vector<MiiTransaction> ChassisModel::mii_log() const {
  std::lock_guard lock(mutex_);
  return {mii_log_.begin(), mii_log_.end()};
}

void ChassisModel::clear_mii_log() {
  std::lock_guard lock(mutex_);
  mii_log_.clear();
}

ChassisModel::Counters ChassisModel::counters(int slot) {
  std::lock_guard lock(mutex_);
  Counters out{};
  // A slot out of range yields all zeros.
  if (slot < 0 || slot >= kSlotCount) return out;
  advance(slot);
  for (int i = 0; i < kCounterCount; ++i)
    out[i] = static_cast<int32_t>(static_cast<uint32_t>(ports_[slot].counters[i]));
  return out;
}

GeneratorSetup ChassisModel::generator(int slot) const {
  std::lock_guard lock(mutex_);
  if (slot < 0 || slot >= kSlotCount) return {};
  return ports_[slot].setup;
}

PhyModel::LineState ChassisModel::line_of(int slot) {
  // Only the PHY slot, with a source set, gets a real line; every other case gets a default line
  // state.
  if (slot != options_.phy_slot || !line_) return {};
  return line_();
}

void ChassisModel::advance(int slot) {
  Port& p = ports_[slot];
  const uint64_t now = clock_.now_ms();
  // A clock that went backwards counts as no elapsed time.
  const uint64_t elapsed = now > p.last_update_ms ? now - p.last_update_ms : 0;
  p.last_update_ms = now;
  // last_update_ms moves even while stopped, so time spent stopped is never counted later.
  if (!p.setup.running || elapsed == 0) return;

  // Without a link the port holds its frames: the time passes unused and a
  // burst goes on where it stopped once the link is back.
  const PhyModel::LineState line = line_of(slot);
  // Returning before bit_budget grows means wire time without a link is lost, not saved up.
  if (!line.link_up || line.speed_mbps <= 0) return;

  // Example: a data length of 64 costs (64 + 20) * 8 = 672 bits per frame.
  const uint64_t frame_bits = static_cast<uint64_t>(p.setup.data_length + kFrameOverheadBytes) * 8;
  // At 100 Mb/s, 1 ms adds 100000 bits, which is 148 frames of 672 bits with 544 bits carried
  // over.
  p.bit_budget += elapsed * static_cast<uint64_t>(line.speed_mbps) * 1000;  // bits per ms at 1 Mb/s
  uint64_t frames = p.bit_budget / frame_bits;
  const bool burst = p.setup.transmit_mode == api::kTransmitSingleBurst;
  // In single burst, no more frames are sent than the burst has left.
  if (burst) frames = std::min<uint64_t>(frames, static_cast<uint64_t>(std::max<int64_t>(p.burst_left, 0)));
  p.bit_budget -= frames * frame_bits;
  if (burst) {
    p.burst_left -= static_cast<int64_t>(frames);
    if (p.burst_left <= 0) {
      p.setup.running = false;
      // The burst is done, so leftover wire time must not carry into the next run.
      p.bit_budget = 0;
    }
  }

  p.counters[api::kTxPackets] += frames;
  // Frames come back only through a PHY that loops the line; a frame outside
  // the Ethernet limits is counted as the receive error it is, not as a packet.
  if (!line.traffic_returns) return;
  // Losses and each kind of damage are taken from back in turn, with back as the limit, so back
  // never goes below zero. Example: 10 frames with an echo_drop_share of 0.25 lose 2, carry 0.5,
  // and leave 8.
  uint64_t back = frames;
  // The partner's echo loses some frames and damages others; a damaged frame
  // counts as its receive error, not as a packet.
  back -= take_share(p.lost_carry, static_cast<double>(frames) * line.echo_drop_share, back);
  for (std::size_t k = 0; k < std::size(kEchoDamage); ++k) {
    const double share = line.echo_corrupt_share * kEchoDamage[k].share;
    const uint64_t damaged = take_share(p.damage_carry[k], static_cast<double>(frames) * share, back);
    p.counters[kEchoDamage[k].counter] += damaged;
    back -= damaged;
  }
  // Surviving echoes of a length outside 64 to 1518 count as undersize or oversize instead of as
  // packets.
  if (p.setup.data_length < kMinFrameLength)
    p.counters[api::kUndersize] += back;
  else if (p.setup.data_length > kMaxFrameLength)
    p.counters[api::kOversize] += back;
  else
    p.counters[api::kRxPackets] += back;
}

}  // namespace phylab::sim
