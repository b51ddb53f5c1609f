// A chassis with one PHY behind a small MDIO bus, its line state set by hand
// and its time on a manual clock; plus a raw line client for the wire.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sim/chassis/chassis_model.h"
#include "sim/chassis/chassis_server.h"
#include "sim/common/mdio_bus.h"
#include "sim/common/sim_clock.h"
#include "sim/phy/phy_model.h"

namespace phylab::sim::testing {

// The PHY answers at one address; every other address reads the pulled-up bus.
class OnePhyBus final : public MdioBus {
 public:
  OnePhyBus(PhyModel& phy, unsigned address) : phy_(phy), address_(address) {}
  uint16_t mdio_read(unsigned phy_address, unsigned reg) override {
    return phy_address == address_ ? phy_.read(reg) : 0xFFFF;
  }
  void mdio_write(unsigned phy_address, unsigned reg, uint16_t value) override {
    if (phy_address == address_) phy_.write(reg, value);
  }

 private:
  PhyModel& phy_;
  unsigned address_;
};

// The line the chassis port sees, settable from the test thread.
class ManualLine {
 public:
  void set(PhyModel::LineState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  PhyModel::LineState get() {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  std::mutex mutex_;
  PhyModel::LineState state_;
};

inline constexpr PhyModel::LineState kLoopedLink100{true, 100, true, true};

struct ChassisBench {
  explicit ChassisBench(ChassisOptions options = {});

  ManualSimClock clock;
  PhyModel phy{clock};
  OnePhyBus bus;
  ManualLine line;
  ChassisModel model;
  ChassisServer server{model};
};

// A plain TCP client speaking the line protocol, for what the library never sends.
class LineClient {
 public:
  explicit LineClient(uint16_t port);
  ~LineClient();
  bool connected() const { return fd_ >= 0; }
  bool send_raw(const std::string& bytes);
  // The next response line, or "" when the connection closed or 2 s passed.
  std::string request(const std::string& line);
  std::string read_line();
  // True once the chassis has closed the connection (waits up to 2 s).
  bool closed_by_peer();

 private:
  int fd_ = -1;
  std::string input_;
};

// A loopback port nothing listens on.
uint16_t unused_port();

}  // namespace phylab::sim::testing
