// The simulated traffic-generator chassis: four slots, each holding a port
// card with one port.  One card's MII management bus reaches a PHY on the
// bench's MDIO bus; its line follows that PHY's line state.  Every port has a
// packet generator whose counters move with the bench's time.
//
// Each client connection is a session: it links, then reserves slots, and may
// only drive ports of slots it holds.  Every call returns the library's own
// result code (smartbits_api.h): 0 or a positive value on success.
//
// All members are safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/common/mdio_bus.h"
#include "sim/common/sim_clock.h"
#include "sim/phy/phy_model.h"

namespace phylab::sim {

struct ChassisOptions {
  // What ETGetController reports; 4 and 6 make the program pick port mapping mode 1.
  int32_t controller_type = 4;
  // The zero-based slot whose card's MII bus reaches the PHY; -1: none does.
  int phy_slot = 0;
  // The PHY's address on the MDIO bus, which is also its MII address on the card.
  unsigned phy_mii_address = 0;
};

// One management transaction a port card made on its MII bus.
struct MiiTransaction {
  int slot = 0;
  bool write = false;
  unsigned mii_address = 0;
  unsigned reg = 0;
  uint16_t value = 0;
  // "write reg 4 = 0x2345" or "read reg 1 = 0x7949".
  std::string text() const;
};

// The generator's set-up of one port, as the last calls left it.
struct GeneratorSetup {
  int32_t transmit_mode = 0;  // 0 continuous, 1 single burst
  int32_t burst_count = 1;
  int32_t data_length = 64;
  std::vector<int32_t> fill_pattern;
  bool running = false;
};

class ChassisModel {
 public:
  static constexpr int kSlotCount = 4;
  static constexpr int kCounterCount = 18;
  using Counters = std::array<int32_t, kCounterCount>;
  using LineSource = std::function<PhyModel::LineState()>;
  using SessionId = uint64_t;

  // Frame limits the receive side checks: shorter is undersize, longer oversize.
  static constexpr int32_t kMinFrameLength = 64;
  static constexpr int32_t kMaxFrameLength = 1518;
  // Preamble, start delimiter and inter-packet gap each frame costs on the wire.
  static constexpr int32_t kFrameOverheadBytes = 20;
  // What the generator accepts.
  static constexpr int32_t kMinDataLength = 12;
  static constexpr int32_t kMaxDataLength = 4096;
  static constexpr int32_t kMaxBurstCount = 0xFFFFFF;
  static constexpr int32_t kCommandUnsupported = -1001;

  // The bus and the clock must outlive the model.  `line` tells the PHY slot's
  // line state; an empty source means no cable (no link).
  ChassisModel(MdioBus& bus, const SimClock& clock, LineSource line, ChassisOptions options = {});

  // A new client connection; closing it releases everything it held.
  SessionId open_session();
  void close_session(SessionId session);

  // The library calls, one member each.
  int32_t link(SessionId session);
  int32_t unlink(SessionId session);
  int32_t slot_ownership(SessionId session, int32_t hub, int32_t slot);
  int32_t slot_reserve(SessionId session, int32_t hub, int32_t slot);
  int32_t get_controller(SessionId session);
  int32_t set_port_mapping_mode(SessionId session, int32_t mode);
  int32_t find_mii_address(SessionId session, int32_t hub, int32_t slot, int32_t port, uint16_t& mii_address,
                           uint16_t& phy_identifier);
  int32_t read_mii(SessionId session, int64_t mii_address, int64_t reg, uint16_t& value, int32_t hub, int32_t slot,
                   int32_t port);
  int32_t write_mii(SessionId session, int64_t mii_address, int64_t reg, int64_t value, int32_t hub, int32_t slot,
                    int32_t port);
  int32_t transmit_mode(SessionId session, int32_t mode, int32_t hub, int32_t slot, int32_t port);
  int32_t burst_count(SessionId session, int32_t count, int32_t hub, int32_t slot, int32_t port);
  int32_t fill_pattern(SessionId session, const std::vector<int32_t>& pattern, int32_t hub, int32_t slot,
                       int32_t port);
  int32_t data_length(SessionId session, int32_t length, int32_t hub, int32_t slot, int32_t port);
  int32_t run(SessionId session, int32_t mode, int32_t hub, int32_t slot, int32_t port);
  int32_t get_counters(SessionId session, Counters& counters, int32_t hub, int32_t slot, int32_t port);
  int32_t set_command(SessionId session, int32_t command, int32_t hub, int32_t slot, int32_t port);

  // Inspection for tests and the bench.
  std::vector<MiiTransaction> mii_log() const;
  void clear_mii_log();
  Counters counters(int slot);
  GeneratorSetup generator(int slot) const;
  int32_t port_mapping_mode(SessionId session) const;
  const ChassisOptions& options() const { return options_; }

 private:
  struct Session {
    SessionId id = 0;
    bool linked = false;
    int32_t port_mapping_mode = 0;
  };
  struct Port {
    GeneratorSetup setup;
    uint64_t last_update_ms = 0;
    uint64_t bit_budget = 0;  // wire time carried over, in bit times
    int64_t burst_left = 0;
    std::array<uint64_t, kCounterCount> counters{};
    // Fractions of a frame the partner's losses and damage have not yet
    // taken (lost first, then each kind of damage).
    double lost_carry = 0.0;
    std::array<double, 4> damage_carry{};
  };
  static constexpr std::size_t kMiiLogLimit = 10000;

  Session* find_session(SessionId session);
  const Session* find_session(SessionId session) const;
  // Gives back every slot the session holds, stopping their generators.
  void release_slots(SessionId session);
  // Checks link, the hub/slot/port triple and the reservation; 0 when the
  // session may drive the port.
  int32_t check_port(SessionId session, int32_t hub, int32_t slot, int32_t port) const;
  int32_t check_slot(SessionId session, int32_t hub, int32_t slot) const;
  bool card_reaches(int slot, unsigned mii_address) const;
  uint16_t bus_read(int slot, unsigned mii_address, unsigned reg);
  void bus_write(int slot, unsigned mii_address, unsigned reg, uint16_t value);
  void record(const MiiTransaction& transaction);
  PhyModel::LineState line_of(int slot);
  // Brings a port's counters up to the clock's present.
  void advance(int slot);

  MdioBus& bus_;
  const SimClock& clock_;
  LineSource line_;
  ChassisOptions options_;

  mutable std::mutex mutex_;
  SessionId next_session_ = 1;
  std::vector<Session> sessions_;
  std::array<SessionId, kSlotCount> owner_{};  // 0: free
  std::array<Port, kSlotCount> ports_{};
  std::deque<MiiTransaction> mii_log_;
};

}  // namespace phylab::sim
