// The board through a real ser2net on 127.0.0.1, in front of the simulated
// board's pseudo-terminal: raw TCP (socket://) and telnet with the COM-port
// control option (rfc2217://), behind the same serial code as a local port.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "fakes.h"
#include "link/board_serial_device.h"
#include "link/fpga_access.h"
#include "link/serial_port.h"
#include "link/usb_error_list.h"
#include "link/usb_link.h"
#include "phy/board_primitives.h"
#include "phy/mdio_access.h"
#include "script/script_engine.h"
#include "script/shell_output.h"
#include "session/session.h"
#include "sim/bench/bench.h"
#include "sim/bench/ser2net_server.h"
#include "temp_folder.h"
#include "wait_until.h"

using namespace phylab;
using namespace phylab::testing;

namespace {

class NoShell final : public ShellOutput {
 public:
  void append_to_shell(const std::string&, bool) override {}
};

// The program's board stack over one port name, on virtual time: the
// serial I/O is real.
struct Rig {
  Rig(sim::Bench& bench, const std::string& port) : usb{bench.usb(), usb_errors, clock} {
    serial.set_port_name(port);
    mdio.ts_phy_address = sim::BenchMdioBus::kTsAddress;
  }
  VirtualClock clock;
  BoardSerialDevice device;
  RecordingMessages messages;
  SerialPort serial{device, clock, messages};
  UsbErrorList usb_errors;
  UsbLink usb;
  FpgaAccess fpga{serial, usb, clock};
  MdioAccess mdio{fpga};
  BoardPrimitives board{fpga, mdio, usb, usb_errors, clock};
  PhySelections selections;
  NoShell shell;

  std::string all_messages() const {
    std::string text;
    for (const auto& box : messages.boxes) text += box.text + "\n";
    return text;
  }
};

struct LineState {
  speed_t speed = 0;
  tcflag_t size = 0;
  bool parity = false, two_stop_bits = false, rts_cts = false;
};

// The pseudo-terminal's settings as its driver holds them now.
LineState line_of(const std::string& path) {
  LineState s;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
    s.speed = cfgetospeed(&tio);
    s.size = tio.c_cflag & CSIZE;
    s.parity = tio.c_cflag & PARENB;
    s.two_stop_bits = tio.c_cflag & CSTOPB;
    s.rts_cts = tio.c_cflag & CRTSCTS;
  }
  if (fd >= 0) ::close(fd);
  return s;
}

class LinkRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sim::Ser2netServer::program().empty())
        << "ser2net is not installed (Debian package ser2net; scripts/setup-deps.sh installs it)";
    std::string error;
    ASSERT_TRUE(bench.start(&error)) << error;
  }
  void serve(const std::string& line = "460800n81") {
    std::string error;
    ASSERT_TRUE(server.start(bench.serial_path(), 0, 0, &error, line)) << error;
  }

  static sim::BenchOptions options() {
    sim::BenchOptions o;
    o.chassis_port = 0;
    return o;
  }

  // Runs `script` on the board through `port`; the output file's text.
  std::string run_script(const std::string& port, const std::string& script, std::string* messages) {
    Rig rig(bench, port);
    EXPECT_EQ(rig.serial.reconnect_com_port(), 0) << port << ": " << rig.all_messages();
    ScriptEngine engine{ScriptLayers{rig.fpga, rig.mdio, rig.board, rig.usb, rig.selections, rig.clock, nullptr},
                        rig.shell, temp.path() / "data"};
    const std::string out = temp.name("out.txt");
    engine.run_script(script, out);
    EXPECT_EQ(engine.error_count(), 0) << port;
    // An answered frame last: the board has taken every frame before it when
    // the connection ends.  ser2net flushes the line when its client leaves,
    // which on a serial port it drains first; a pseudo-terminal reports its
    // output gone at once, so a last frame still on its way to the bench
    // would be dropped.
    EXPECT_TRUE(rig.fpga.read_fpga(kFpgaProbe).ok) << port;
    if (messages) *messages = rig.all_messages();
    return read_file(out);
  }

  sim::Bench bench{options(), std::make_unique<sim::ManualSimClock>()};
  sim::Ser2netServer server;
  TempFolder temp;
};

// Frames with 0xFF bytes both ways (masks, values) cross the telnet port
// escaped; the output is the local port's, byte for byte.
TEST_F(LinkRemote, AScriptReadsTheSameThroughEitherServerPortAsLocally) {
  const std::string script = temp.write("bringup.txt",
                                        "rt 2\r\n"
                                        "rdt 3\r\n"
                                        "wdt A 00FF\r\n"
                                        "wbt A FFF0 FFFF\r\n"
                                        "rdt A\r\n"
                                        "rt A\r\n"
                                        "loop 20\r\n"
                                        "  rd 2\r\n"
                                        "  rd 3\r\n"
                                        "endloop\r\n");
  std::string said;
  const std::string local = run_script(bench.serial_path(), script, &said);
  ASSERT_NE(local.find("<rdt A> = "), std::string::npos) << local;
  EXPECT_EQ(said, "");
  serve();
  for (const std::string& port : {server.socket_url(), server.rfc2217_url()}) {
    EXPECT_EQ(run_script(port, script, &said), local) << port;
    EXPECT_EQ(said, "") << port;
  }
}

// ser2net opens the line as its configuration says (9600 baud, 7 bits, even
// parity, 2 stop bits, RTS/CTS); the telnet client sets the board's line.
// A Linux pseudo-terminal keeps the baud rate, the stop bits and the flow
// control as set, but always reads back 8 bits without parity (its driver
// forces both): those two are checked in the server's answers.
TEST_F(LinkRemote, TheTelnetPortSetsTheBoardsLineOnThePseudoTerminal) {
  serve("9600e72,rtscts");
  const std::string pty = bench.serial_path();
  {
    Rig raw(bench, server.socket_url());
    ASSERT_EQ(raw.serial.reconnect_com_port(), 0) << raw.all_messages();
    ASSERT_TRUE(wait_until([&] { return line_of(pty).speed == B9600; }));
    const LineState s = line_of(pty);
    EXPECT_TRUE(s.two_stop_bits);
    EXPECT_TRUE(s.rts_cts);
  }
  NetworkSerialDevice device;
  ASSERT_TRUE(device.open(server.rfc2217_url())) << device.error_text();
  ASSERT_TRUE(device.apply_line_settings(*build_line_settings(kBoardLineSettings))) << device.error_text();
  ASSERT_TRUE(device.server_settings());
  EXPECT_EQ(device.server_settings()->baud, 460800u);
  EXPECT_EQ(device.server_settings()->data_bits, 8);
  EXPECT_EQ(device.server_settings()->parity, Parity::None);
  EXPECT_EQ(device.server_settings()->stop_bits, 1);
  EXPECT_TRUE(wait_until([&] { return line_of(pty).speed == B460800; }));
  const LineState s = line_of(pty);
  EXPECT_EQ(s.size, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(s.parity);
  EXPECT_FALSE(s.two_stop_bits);
  EXPECT_FALSE(s.rts_cts);
}

// A board that another client holds is turned away at once, naming the
// address, whichever port of the server either client took.
TEST_F(LinkRemote, ABoardHeldByAnotherClientIsInUse) {
  serve();
  const std::string urls[] = {server.socket_url(), server.rfc2217_url()};
  for (const std::string& held : urls) {
    NetworkSerialDevice first;
    ASSERT_TRUE(wait_until([&] { return first.open(held); })) << first.error_text();
    for (const std::string& second_url : urls) {
      Rig second(bench, second_url);
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(second.serial.reconnect_com_port(), -1) << held << " then " << second_url;
      EXPECT_LT(std::chrono::steady_clock::now() - started,
                std::chrono::milliseconds(NetworkSerialDevice::kNegotiationLimitMs));
      EXPECT_EQ(second.device.last_error(), EBUSY);
      const std::string said = second.all_messages();
      EXPECT_NE(said.find("in use by another client"), std::string::npos) << said;
      EXPECT_NE(said.find(second_url), std::string::npos) << said;
      EXPECT_FALSE(second.serial.is_open());
    }
  }
}

TEST_F(LinkRemote, ARefusedOrDroppedConnectionNamesTheAddress) {
  serve();
  Rig rig(bench, server.rfc2217_url());
  ASSERT_EQ(rig.serial.reconnect_com_port(), 0) << rig.all_messages();
  EXPECT_TRUE(rig.fpga.read_fpga(kFpgaProbe).ok);

  const std::string raw_url = server.socket_url();
  server.stop();
  // The connection is gone: the access fails, and the reconnect finds no
  // server on the port.
  EXPECT_FALSE(rig.fpga.read_fpga(kFpgaProbe).ok);
  const std::string said = rig.all_messages();
  EXPECT_NE(said.find("the connection to " + server.rfc2217_url() + " was closed by the server"), std::string::npos)
      << said;
  EXPECT_NE(said.find(server.rfc2217_url() + " refused the connection"), std::string::npos) << said;

  NetworkSerialDevice device;
  EXPECT_FALSE(device.open(raw_url));
  EXPECT_EQ(device.last_error(), ECONNREFUSED);
  EXPECT_NE(device.error_text().find(raw_url + " refused the connection"), std::string::npos) << device.error_text();
}

// A board that stays silent fails the access after the local port's reply
// timeout and its one reconnect, and answers again once it does.
TEST_F(LinkRemote, AReplyThatNeverComesFailsTheAccessAsOnALocalPort) {
  serve();
  for (const std::string& port : {server.socket_url(), server.rfc2217_url()}) {
    Rig rig(bench, port);
    ASSERT_TRUE(wait_until([&] { return rig.serial.reconnect_com_port() == 0; })) << rig.all_messages();
    sim::ReplyFault silent;
    silent.kind = sim::ReplyFaultKind::no_reply;
    bench.set_serial_fault(silent);
    const auto started = std::chrono::steady_clock::now();
    const FpgaRegisterRead read = rig.fpga.read_fpga(kFpgaProbe);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(read.ok) << port;
    EXPECT_EQ(rig.fpga.failed_reads, 1u) << port;
    EXPECT_TRUE(rig.fpga.board_silent()) << port;
    // Two reads, each bounded by the reply timeout, and one reconnect.
    EXPECT_LT(took, std::chrono::seconds(3)) << port;
    bench.clear_faults();
    EXPECT_TRUE(rig.fpga.read_fpga(kFpgaProbe).ok) << port << ": " << rig.all_messages();
  }
}

// USB bursts stay with the machine the board is plugged into: asked for
// on a board served over the network, the USB error names the port and the
// operation that needs the USB link; on a local port it stays as it was.
TEST_F(LinkRemote, ABurstOnARemoteBoardSaysItNeedsTheLocalUsbLink) {
  serve();
  const std::string ports[] = {bench.serial_path(), server.rfc2217_url()};
  for (const std::string& port : ports) {
    FakeUsbDriver no_usb;
    no_usb.devices = 0;
    VirtualClock clock;
    RecordingMessages messages;
    SessionOptions options;
    options.port_name = port;
    options.usb_driver = &no_usb;
    options.clock = &clock;
    options.messages = &messages;
    options.data_folder = temp.path() / "data";
    Session session(options);
    ASSERT_TRUE(wait_until([&] { return session.serial().open_com_port(port + ":", kBoardLineSettings); }));
    std::vector<int32_t> values(8, 0);
    EXPECT_FALSE(session.board().read_fpga_burst(values, kFpgaRamAccess, 8, 4));
    std::string errors;
    for (const std::string& line : session.usb_errors().lines()) errors += line + "\n";
    const bool remote = port != bench.serial_path();
    EXPECT_EQ(errors.find("rburst") != std::string::npos, remote) << port << ": " << errors;
    EXPECT_EQ(errors.find(port + " is served over the network") != std::string::npos, remote) << errors;
    session.serial().close_com_port();
  }
}

}  // namespace
