/*
 * Gives the fuzz rig an in-memory board and chassis, with no device or socket between them. The
 * chassis library's function table is aimed at the bench's chassis model through two globals,
 * which the BenchRig constructor sets and its destructor clears. BoardModelDevice hands each
 * written frame straight to the board model and queues the reply for later reads. BudgetClock
 * moves program and bench time together and charges each event pass against a budget that stops
 * the engine. BenchRig builds its layers in declaration order, wires them, opens a chassis
 * session, optionally takes the chassis path, and only then builds and budgets the engine.
 */
#include "fuzz_bench_rig.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace phylab::fuzz {

namespace {

// The chassis library's calls, answered by the bench's chassis model in
// process.  A C function table has no context: the rig being built points
// these at its model and session.
sim::ChassisModel* g_chassis = nullptr;
// Every *_call below forwards to this pair. Building a second rig while one is alive would send
// the first rig's library calls to the second rig's model.
sim::ChassisModel::SessionId g_session = 0;

int32_t link_call(const char*, int32_t, int32_t) { return g_chassis->link(g_session); }
int32_t unlink_call() { return g_chassis->unlink(g_session); }
int32_t ownership_call(int32_t hub, int32_t slot) { return g_chassis->slot_ownership(g_session, hub, slot); }
int32_t reserve_call(int32_t hub, int32_t slot) { return g_chassis->slot_reserve(g_session, hub, slot); }
int32_t controller_call() { return g_chassis->get_controller(g_session); }
int32_t mapping_call(int32_t mode) { return g_chassis->set_port_mapping_mode(g_session, mode); }
// The output pointers are dereferenced without a check, so callers must pass non-null pointers.
int32_t find_mii_call(uint16_t* mii, uint16_t* id, int32_t hub, int32_t slot, int32_t port) {
  return g_chassis->find_mii_address(g_session, hub, slot, port, *mii, *id);
}
int32_t read_mii_call(uint16_t mii, uint16_t reg, uint16_t* value, int32_t hub, int32_t slot, int32_t port) {
  return g_chassis->read_mii(g_session, mii, reg, *value, hub, slot, port);
}
int32_t write_mii_call(uint16_t mii, uint16_t reg, uint16_t value, int32_t hub, int32_t slot, int32_t port) {
  return g_chassis->write_mii(g_session, mii, reg, value, hub, slot, port);
}

SmartBitsCalls model_calls() {
  SmartBitsCalls calls;
  calls.NSSocketLink = link_call;
  calls.NSUnLink = unlink_call;
  calls.HTSlotOwnership = ownership_call;
  calls.HTSlotReserve = reserve_call;
  calls.ETGetController = controller_call;
  calls.NSSetPortMappingMode = mapping_call;
  calls.HTFindMIIAddress = find_mii_call;
  calls.HTReadMII = read_mii_call;
  calls.HTWriteMII = write_mii_call;
  return calls;
}

// The clock's address is stored in `time` before ownership moves into the bench. The pointer stays
// valid as long as the bench lives.
std::unique_ptr<sim::Bench> make_bench(sim::ManualSimClock*& time) {
  auto clock = std::make_unique<sim::ManualSimClock>();
  time = clock.get();
  sim::BenchOptions options;
  options.chassis_port = 0;
  return std::make_unique<sim::Bench>(options, std::move(clock));
}

}  // namespace

// Returns -1 while closed. Otherwise every byte is accepted at once. Each complete frame runs now,
// and a partial frame stays in the parser until a later write completes it.
long BoardModelDevice::write(const uint8_t* data, size_t size) {
  if (!open_) return -1;
  parser_.feed(data, size);
  while (auto frame = parser_.next()) {
    const Bytes reply = board_.execute(*frame, sim::FrameSource::serial);
    replies_.insert(replies_.end(), reply.begin(), reply.end());
  }
  return static_cast<long>(size);
}

// Never waits and ignores the expected count. With 10 bytes queued and capacity 4, it returns 4
// and leaves 6; with an empty queue it returns 0.
long BoardModelDevice::read(uint8_t* buffer, size_t capacity, size_t) {
  if (!open_) return -1;
  const size_t n = std::min(capacity, replies_.size());
  std::copy_n(replies_.begin(), n, buffer);
  replies_.erase(replies_.begin(), replies_.begin() + static_cast<long>(n));
  return static_cast<long>(n);
}

// Events run before time advances, so a wait that processes events is charged to the budget too.
void BudgetClock::wait(uint32_t ms, bool process_events) {
  if (process_events) this->process_events();
  now_ += ms;
  bench_time_.advance(ms);
}

// With a budget of 2, the first two calls count down to 0 and every later call asks the engine to
// stop again. Before start_budget no engine is set, so setup calls cost nothing.
void BudgetClock::process_events() {
  if (left_ > 0) {
    --left_;
  } else if (engine_ != nullptr) {
    engine_->request_stop();
  }
}

BenchRig::BenchRig(ShellOutput& shell, const std::filesystem::path& folder, uint64_t line_budget,
                   bool chassis_path)
    : bench_(make_bench(bench_time_)),
      clock_(*bench_time_),
      device_(bench_->board()),
      serial_(device_, clock_, messages_),
      usb_(bench_->usb(), usb_errors_, clock_),
      fpga_(serial_, usb_, clock_),
      mdio_(fpga_),
      board_(fpga_, mdio_, usb_, usb_errors_, clock_),
      library_(model_calls()),
      chassis_(library_, results_, selections_) {
  std::error_code ec;
  // The error_code overload makes a missing loop file a silent no-op instead of an exception.
  std::filesystem::remove(folder / "data" / kLoopFileName, ec);
  // With no reconnect wait, the reconnect below opens the device at once.
  serial_.set_reconnect_wait_ms(0);
  serial_.set_port_name("bench-board");
  serial_.reconnect_com_port();
  mdio_.dut_phy_address = sim::BenchMdioBus::kDutAddress;
  mdio_.ts_phy_address = sim::BenchMdioBus::kTsAddress;
  board_.mii = &chassis_;

  // Set before the chassis calls below, which reach the model only through these globals.
  g_chassis = &bench_->chassis();
  g_session = session_ = bench_->chassis().open_session();
  if (chassis_path) {
    selections_.smartbits_path = true;
    selections_.smartbits_slot = static_cast<int16_t>(bench_->options().chassis_slot);
    chassis_.smb_link("127.0.0.1");
    chassis_.smb_take_slot(selections_.smartbits_library_slot());
    selections_.smartbits_mii_address = static_cast<int16_t>(chassis_.smb_find_mii_address(selections_.smartbits_library_slot()));
  }
  // Built last, once every layer it holds a reference to is wired.
  engine_ = std::make_unique<ScriptEngine>(
      ScriptLayers{fpga_, mdio_, board_, usb_, selections_, clock_, &chassis_}, shell, folder / "data");
  // Started only after setup, so the setup's own event passes do not use up the budget.
  clock_.start_budget(line_budget, engine_.get());
}

BenchRig::~BenchRig() {
  // The engine is destroyed first because it refers to the layers. The global is cleared once the
  // session is closed.
  engine_.reset();
  bench_->chassis().close_session(session_);
  g_chassis = nullptr;
}

namespace {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& program)
      : path_(std::filesystem::temp_directory_path() / (program + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& scratch_folder(const std::string& program) {
  // Made on the first call. Later calls get the same folder whatever program name they pass.
  static const ScratchFolder folder(program);
  return folder.path();
}

// "a\nb\nc" with count 2 gives "a" and "b\nc". A count of 0 or 1, or empty data, gives one part
// holding the whole text, so there is always at least one part.
std::vector<std::string> split_parts(const uint8_t* data, size_t size, const std::string& separator, size_t count) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  // The +1 keeps room for the remainder, which is always pushed last.
  while (parts.size() + 1 < count) {
    const size_t at = text.find(separator, start);
    if (at == std::string::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace phylab::fuzz
