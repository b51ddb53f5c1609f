// What a terminal device is, apart from the name it was opened by: the USB
// adapter behind it (vendor, product and serial number from sysfs), a
// pseudo-terminal and when it was made, or else its device number.  Used to
// notice that a port name now leads to another device.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace phylab {

// The sysfs root the lookups start from; tests hand in a tree of their own.
inline const std::filesystem::path kSysfsRoot = "/sys";

// Unix98 pseudo-terminal slaves (and the old BSD ones) by device number.
bool is_pseudo_terminal(dev_t device);

// A text that names the device `st` describes (a character device), equal
// for the same device and different for another one:
//   "USB adapter 0403:6001 serial FT4ABC12"
//   "pseudo-terminal 136:5 made 2026-12-13 00:31:05.222693879 UTC"
//   "device 4:64"
std::string tty_identity(const struct stat& st, const std::filesystem::path& sys_root = kSysfsRoot);

// The adapter's latency_timer file (…/tty/ttyUSB0/device/latency_timer) when
// its driver has one; empty otherwise.
std::string tty_latency_timer_file(dev_t device, const std::filesystem::path& sys_root = kSysfsRoot);

}  // namespace phylab
