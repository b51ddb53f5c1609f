// What a terminal device is, read from a sysfs tree laid out as the kernel
// lays it out for USB serial adapters and for an on-board port.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "link/tty_identity.h"
#include "temp_folder.h"

namespace phylab {
namespace {

namespace fs = std::filesystem;
using phylab::testing::TempFolder;

// Builds a sysfs-shaped tree in a temporary folder: each device folder is reached through relative
// symlinks under dev/char/MAJOR:MINOR and class/tty/NAME, so both lookups resolve to the same
// folder.
class FakeSysfs {
 public:
  FakeSysfs() {
    // An FTDI adapter with a serial number on a hub port, under the root hub
    // (which has ids of its own: the nearest device must win).
    usb_device("devices/pci0000:00/usb1", "1d6b", "0002", "0000:00:14.0");
    // The root hub above also has idVendor and idProduct; the expected "0403:6001" shows that the
    // ids come from this nearer device.
    usb_device("devices/pci0000:00/usb1/1-2", "0403", "6001", "FT4ABC12");
    usb_tty("devices/pci0000:00/usb1/1-2/1-2:1.0", "ttyUSB0", 188, 0, true);
    // A CH340 without a serial number, no latency timer.
    usb_device("devices/pci0000:00/usb1/1-3", "1a86", "7523", "");
    usb_tty("devices/pci0000:00/usb1/1-3/1-3:1.0", "ttyUSB1", 188, 1, false);
    // The on-board UART.
    tty("devices/platform/serial8250/tty/ttyS0", "ttyS0", 4, 64);
  }
  const fs::path& root() const { return temp_.path(); }

 private:
  // The parent folders are created first; the file is then written through TempFolder by its path
  // relative to the root, ending in a newline as sysfs values do.
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    temp_.write(fs::relative(file, root()).string(), text + "\n");
  }
  void usb_device(const std::string& folder, const std::string& vendor, const std::string& product,
                  const std::string& serial) {
    write(root() / folder / "idVendor", vendor);
    write(root() / folder / "idProduct", product);
    // An empty serial writes no file at all, which is what the without-serial case reads.
    if (!serial.empty()) write(root() / folder / "serial", serial);
  }
  void tty(const std::string& folder, const std::string& name, unsigned major_number, unsigned minor_number) {
    fs::create_directories(root() / folder);
    fs::create_directories(root() / "dev/char");
    fs::create_directories(root() / "class/tty");
    const std::string number = std::to_string(major_number) + ":" + std::to_string(minor_number);
    // dev/char and class/tty both sit two levels below the root, so "../.." plus the folder points
    // back into devices/.
    fs::create_symlink(fs::path("../..") / folder, root() / "dev/char" / number);
    fs::create_symlink(fs::path("../..") / folder, root() / "class/tty" / name);
  }
  void usb_tty(const std::string& interface, const std::string& name, unsigned major_number, unsigned minor_number,
               bool latency_timer) {
    const std::string port = interface + "/" + name;
    tty(port + "/tty/" + name, name, major_number, minor_number);
    // From port/tty/ttyUSB0, "../../../ttyUSB0" climbs to the interface folder and re-enters it as
    // ttyUSB0, so this link names the port folder; that makes
    // class/tty/ttyUSB0/device/latency_timer reach the file written below.
    fs::create_symlink(fs::path("../../../") / name, root() / port / "tty" / name / "device");
    if (latency_timer) write(root() / port / "latency_timer", "16");
  }

  TempFolder temp_;
};

// Builds the stat of a character device with the given numbers and a fixed change time; that time
// appears in the pseudo-terminal case's expected text.
struct stat char_device(unsigned major_number, unsigned minor_number) {
  struct stat st{};
  st.st_mode = S_IFCHR | 0660;
  st.st_rdev = makedev(major_number, minor_number);
  st.st_ctim = {1797122366, 222693879};
  return st;
}

struct IdentityCase {
  const char* name;
  unsigned major_number, minor_number;
  std::string identity;
  std::string latency_timer;  // relative to the sysfs root; "" for none
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class LinkTtyIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(LinkTtyIdentity, NamesTheDeviceAndItsLatencyTimer) {
  const IdentityCase& c = GetParam();
  FakeSysfs sysfs;
  // `tty_identity` takes the whole stat, while the latency lookup takes only the device number.
  EXPECT_EQ(tty_identity(char_device(c.major_number, c.minor_number), sysfs.root()), c.identity);
  // An empty relative path stands for no timer and expects ""; otherwise the expected result is
  // the absolute path under the fake root.
  EXPECT_EQ(tty_latency_timer_file(makedev(c.major_number, c.minor_number), sysfs.root()),
            c.latency_timer.empty() ? "" : (sysfs.root() / c.latency_timer).string());
}

// The on-board port, which is in the tree but has no USB device above it, expects the same plain
// "device M:m" text as 5:1, which has no links at all.
INSTANTIATE_TEST_SUITE_P(
    LinkSerial, LinkTtyIdentity,
    ::testing::Values(
        IdentityCase{"usb_adapter", 188, 0, "USB adapter 0403:6001 serial FT4ABC12",
                     "class/tty/ttyUSB0/device/latency_timer"},
        IdentityCase{"usb_adapter_without_serial", 188, 1, "USB adapter 1a86:7523 without a serial number", ""},
        IdentityCase{"on_board_port", 4, 64, "device 4:64", ""},
        IdentityCase{"not_in_sysfs", 5, 1, "device 5:1", ""},
        IdentityCase{"pseudo_terminal", 136, 5, "pseudo-terminal 136:5 made 2026-12-13 00:39:26.222693879 UTC", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace phylab
