// The program's board and chassis stack over the simulated bench's own board
// and chassis models, in memory and on virtual time, for the fuzz targets
// that run scripts and shell lines.  No pseudo-terminal and no socket: a
// frame written goes straight to the board model and its reply is queued, a
// chassis call goes straight to the chassis model.
//
// A fuzz input can ask for a lot of work (a loop of a million passes, two
// scripts calling each other), so the engine is stopped after a budget of
// lines, the way a user presses Stop: what is being fuzzed is what the engine
// does with the input, not how long a legitimate long run takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/bench/bench.h"
#include "sim/board/frame_parser.h"
#include "sim/common/sim_clock.h"
#include "link/fpga_access.h"
#include "link/serial_port.h"
#include "link/usb_link.h"
#include "link/message_sink.h"
#include "link/serial_device.h"
#include "link/tick_clock.h"
#include "link/usb_error_list.h"
#include "phy/mdio_access.h"
#include "phy/board_primitives.h"
#include "chassis/smb_chassis.h"
#include "phy/phy_selections.h"
#include "chassis/smartbits_library.h"
#include "chassis/smb_result_log.h"
#include "script/script_engine.h"
#include "script/shell_output.h"

namespace phylab::fuzz {

// The board's serial line without the line: bytes written are cut into
// frames and executed by the board model; read replies wait in a queue.
class BoardModelDevice final : public SerialDevice {
 public:
  explicit BoardModelDevice(sim::BoardModel& board) : board_(board) {}

  bool open(const std::string&) override { return open_ = true; }
  bool is_open() const override { return open_; }
  bool set_timeouts(const CommTimeouts&) override { return true; }
  bool apply_line_settings(const LineSettings&) override { return true; }
  long write(const uint8_t* data, size_t size) override;
  long read(uint8_t* buffer, size_t capacity, size_t expected) override;
  void discard_input() override { replies_.clear(); }
  bool flush() override { return open_; }
  bool close() override {
    const bool was = open_;
    open_ = false;
    return was;
  }
  int last_error() const override { return 0; }

 private:
  sim::BoardModel& board_;
  sim::FrameParser parser_;
  Bytes replies_;
  bool open_ = false;
};

// Program time and bench time move together, and only when something waits.
// Every "let window events run" counts against the budget; when it is spent
// the engine is asked to stop.
class BudgetClock final : public TickClock {
 public:
  explicit BudgetClock(sim::ManualSimClock& bench_time) : bench_time_(bench_time) {}
  uint32_t now_ms() override { return now_; }
  void wait(uint32_t ms, bool process_events) override;
  void process_events() override;

  void start_budget(uint64_t events, ScriptEngine* engine) {
    left_ = events;
    engine_ = engine;
  }

 private:
  sim::ManualSimClock& bench_time_;
  uint32_t now_ = 0;
  uint64_t left_ = 0;
  ScriptEngine* engine_ = nullptr;
};

class SilentMessages final : public MessageSink {
 public:
  void message_box(MessageKind, const std::string&) override {}
};

class UnloggedResults final : public SmbResultLog {
 public:
  int32_t log_smb_result(int32_t code) override { return code; }
};

// Bench, program stack and engine, built fresh for each input so one input
// never changes what the next one sees.  Scripts and the loop file live in
// `folder`; the loop file is removed first.  With `chassis_path`, rd and wd
// go through the chassis to the DUT (as after the set-up window), else
// through the board.
class BenchRig {
 public:
  BenchRig(ShellOutput& shell, const std::filesystem::path& folder, uint64_t line_budget, bool chassis_path);
  ~BenchRig();
  BenchRig(const BenchRig&) = delete;
  BenchRig& operator=(const BenchRig&) = delete;

  ScriptEngine& engine() { return *engine_; }

 private:
  // Owned by the bench; make_bench sets it as bench_ is made, before clock_
  // (declared after both) reads it.
  sim::ManualSimClock* bench_time_ = nullptr;
  std::unique_ptr<sim::Bench> bench_;
  BudgetClock clock_;
  BoardModelDevice device_;
  SilentMessages messages_;
  SerialPort serial_;
  UsbErrorList usb_errors_;
  UsbLink usb_;
  FpgaAccess fpga_;
  MdioAccess mdio_;
  BoardPrimitives board_;
  PhySelections selections_;
  SmartBitsLibrary library_;
  UnloggedResults results_;
  SmbChassis chassis_;
  std::unique_ptr<ScriptEngine> engine_;
  sim::ChassisModel::SessionId session_ = 0;
};

// Splits fuzz data into up to `count` parts at each occurrence of `separator`.
std::vector<std::string> split_parts(const uint8_t* data, size_t size, const std::string& separator, size_t count);

// The folder a fuzz program's runs share for their files: made on first
// use, named after the program and its process, removed with everything in it
// when the program ends (a replay run leaves nothing behind).
const std::filesystem::path& scratch_folder(const std::string& program);

}  // namespace phylab::fuzz
