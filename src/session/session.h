// One instance of every link object the program needs, wired together: the
// board link (serial, USB, FPGA access, MDIO, polls), the chassis path
// (library binding, call log, MII access), the shared selections, the
// register image, the shell transcript and the script engine.  The window
// program and the command line each own one Session.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "link/fpga_access.h"
#include "link/serial_port.h"
#include "link/usb_link.h"
#include "link/message_sink.h"
#include "link/serial_device.h"
#include "link/tick_clock.h"
#include "link/usb_driver.h"
#include "link/usb_error_list.h"
#include "phy/mdio_access.h"
#include "phy/board_primitives.h"
#include "chassis/smb_chassis.h"
#include "phy/phy_selections.h"
#include "chassis/smartbits_library.h"
#include "registers/register_access.h"
#include "registers/register_image.h"
#include "script/script_engine.h"
#include "script/shell_transcript.h"
#include "chassis/chassis_call_log.h"
#include "chassis/smartbits_setup.h"

namespace phylab {

struct SessionOptions {
  std::string port_name;              // board serial device; empty: PHYLAB_PORT or the default
  std::string smartbits_library;      // chassis library; empty: PHYLAB_SMARTBITS_LIB or the default
  const SmartBitsCalls* smartbits_calls = nullptr;  // set: this table instead of a library (tests)
  std::filesystem::path data_folder;  // loop file and chassis log; empty: the per-user folder
  UsbDriver* usb_driver = nullptr;    // null: the FTDI adapter
  SerialDevice* serial_device = nullptr;  // null: the local device or network port the name says
  TickClock* clock = nullptr;         // null: a SystemClock owned by the session
  MessageSink* messages = nullptr;    // null: messages go nowhere (set one!)
  // PHY addresses of the two cores on the board's MDIO bus.  The evaluation
  // board answers both at 0; the simulated bench puts the TS core at 1.
  uint32_t dut_phy_address = 0;
  uint32_t ts_phy_address = 0;
  // Set for a session on the simulated bench (SimBench::point_session): its
  // options as given, and the seed its noise starts from when none was given.
  struct SimulatedBench {
    std::string options_text;
    std::optional<uint64_t> default_seed;
  };
  std::optional<SimulatedBench> simulated_bench;
};

class Session {
 public:
  explicit Session(SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  TickClock& clock() { return *clock_; }
  // The real clock when the session owns one; null with an injected clock.
  SystemClock* system_clock() { return owned_clock_.get(); }
  SerialPort& serial() { return *serial_; }
  UsbErrorList& usb_errors() { return usb_errors_; }
  UsbLink& usb() { return *usb_; }
  FpgaAccess& fpga() { return *fpga_; }
  MdioAccess& mdio() { return *mdio_; }
  BoardPrimitives& board() { return *board_; }
  SmartBitsLibrary& library() { return library_; }
  SmbControlLog& smb_log() { return *smb_log_; }
  SmbChassis& chassis() { return *chassis_; }
  PhySelections& selections() { return selections_; }
  RegisterImage& register_image() { return register_image_; }
  ShellTranscript& transcript() { return transcript_; }
  ScriptEngine& scripts() { return *scripts_; }
  // The register pages' way to the PHY: the chassis MII path at the PHY's
  // MII address.
  RegisterAccess& register_access() { return *register_access_; }
  const std::filesystem::path& data_folder() const { return data_folder_; }
  // The simulated bench the session runs on; none on real hardware.
  const std::optional<SessionOptions::SimulatedBench>& simulated_bench() const { return simulated_bench_; }

  // Runs the set-up window's update sequence (link, slot, MII address).
  SmartBitsSetupOutcome setup_chassis(const SmartBitsSetupRequest& request);
  // The last set-up's address and outcome; empty before the first.
  struct ChassisSetup {
    std::string address;
    SmartBitsSetupOutcome outcome;
  };
  const std::optional<ChassisSetup>& chassis_setup() const { return chassis_setup_; }

 private:
  class NullMessages;
  class ChassisRegisterAccess;

  std::filesystem::path data_folder_;
  std::unique_ptr<SystemClock> owned_clock_;
  TickClock* clock_;
  std::unique_ptr<MessageSink> owned_messages_;
  std::unique_ptr<SerialDevice> owned_serial_device_;
  std::unique_ptr<UsbDriver> owned_usb_driver_;
  std::unique_ptr<SerialPort> serial_;
  UsbErrorList usb_errors_;
  std::unique_ptr<UsbLink> usb_;
  std::unique_ptr<FpgaAccess> fpga_;
  std::unique_ptr<MdioAccess> mdio_;
  std::unique_ptr<BoardPrimitives> board_;
  SmartBitsLibrary library_;
  std::unique_ptr<SmbControlLog> smb_log_;
  PhySelections selections_;
  std::unique_ptr<SmbChassis> chassis_;
  RegisterImage register_image_;
  ShellTranscript transcript_;
  std::unique_ptr<ScriptEngine> scripts_;
  std::unique_ptr<RegisterAccess> register_access_;
  std::optional<ChassisSetup> chassis_setup_;
  std::optional<SessionOptions::SimulatedBench> simulated_bench_;
};

}  // namespace phylab
