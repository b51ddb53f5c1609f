/*
 * Builds the session's link objects in dependency order: each layer takes references to the ones
 * built before it. Serial and USB come before FPGA access, FPGA access comes before MDIO and the
 * board primitives, and the call log comes before the chassis. Any device, clock or message sink
 * the options leave null is replaced by one the session owns. The objects hold references to one
 * another and to session members, so copying is deleted.
 */
#include "session/session.h"

#include "link/libftdi_usb_driver.h"
#include "link/board_serial_device.h"

namespace phylab {

class Session::NullMessages final : public MessageSink {
 public:
  void message_box(MessageKind, const std::string&) override {}
};

class Session::ChassisRegisterAccess final : public RegisterAccess {
 public:
  ChassisRegisterAccess(SmbChassis& chassis, const PhySelections& selections)
      : chassis_(chassis), selections_(selections) {}
  // The MII address is read from selections_ on every call, so an address chosen by a later set-up
  // takes effect without rebuilding this object.
  RegisterRead read(uint16_t address) override {
    return chassis_.read_mii(selections_.smartbits_mii_address, address);
  }
  bool write(uint16_t address, uint16_t value) override {
    // A write counts as done only when the chassis call returns 0.
    return chassis_.smb_write_mii(selections_.smartbits_mii_address, address, value) == 0;
  }

 private:
  SmbChassis& chassis_;
  const PhySelections& selections_;
};

Session::Session(SessionOptions options)
    : data_folder_(options.data_folder.empty() ? phylab_data_folder() : options.data_folder),
      library_(options.smartbits_calls ? SmartBitsLibrary(*options.smartbits_calls)
                                       : SmartBitsLibrary::load(options.smartbits_library)),
      simulated_bench_(options.simulated_bench) {
  if (options.clock) {
    clock_ = options.clock;
  } else {
    owned_clock_ = std::make_unique<SystemClock>();
    clock_ = owned_clock_.get();
  }
  MessageSink* messages = options.messages;
  if (!messages) {
    owned_messages_ = std::make_unique<NullMessages>();
    messages = owned_messages_.get();
  }
  SerialDevice* serial_device = options.serial_device;
  if (!serial_device) {
    owned_serial_device_ = std::make_unique<BoardSerialDevice>();
    serial_device = owned_serial_device_.get();
  }
  UsbDriver* usb_driver = options.usb_driver;
  if (!usb_driver) {
    owned_usb_driver_ = std::make_unique<LibFtdiUsbDriver>();
    usb_driver = owned_usb_driver_.get();
  }

  serial_ = std::make_unique<SerialPort>(*serial_device, *clock_, *messages);
  if (!options.port_name.empty()) serial_->set_port_name(options.port_name);
  usb_ = std::make_unique<UsbLink>(*usb_driver, usb_errors_, *clock_);
  // The USB link calls this later, so it sees the serial port's name at that moment; a local port
  // gives an empty note.
  usb_->missing_device_note = [this] {
    return serial_->is_remote() ? remote_board_usb_note(serial_->port_name()) : std::string();
  };
  fpga_ = std::make_unique<FpgaAccess>(*serial_, *usb_, *clock_);
  mdio_ = std::make_unique<MdioAccess>(*fpga_);
  mdio_->dut_phy_address = options.dut_phy_address;
  mdio_->ts_phy_address = options.ts_phy_address;
  board_ = std::make_unique<BoardPrimitives>(*fpga_, *mdio_, *usb_, usb_errors_, *clock_);
  smb_log_ = std::make_unique<SmbControlLog>(data_folder_);
  smb_log_->on_write_failure = [messages](const std::string& why) { messages->message_box(MessageKind::Warning, why); };
  // Without the library every call fails alike: the log says why first.
  smb_log_->header_note = [this] { return library_.loaded() ? std::string() : library_.load_error(); };
  chassis_ = std::make_unique<SmbChassis>(library_, *smb_log_, selections_);
  // Set only once the chassis exists; the board primitives reach MII through it.
  board_->mii = chassis_.get();
  scripts_ = std::make_unique<ScriptEngine>(
      ScriptLayers{*fpga_, *mdio_, *board_, *usb_, selections_, *clock_, chassis_.get()}, transcript_, data_folder_);
  register_access_ = std::make_unique<ChassisRegisterAccess>(*chassis_, selections_);
}

Session::~Session() = default;

SmartBitsSetupOutcome Session::setup_chassis(const SmartBitsSetupRequest& request) {
  const SmartBitsSetupOutcome outcome = run_smartbits_setup(*chassis_, selections_, request);
  // Recorded whatever the outcome, so the status line and the report describe the latest attempt,
  // failed or not.
  chassis_setup_ = ChassisSetup{request.ip_address, outcome};
  return outcome;
}

}  // namespace phylab
