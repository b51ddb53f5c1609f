#include "link/tty_identity.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <system_error>

namespace phylab {

namespace fs = std::filesystem;

namespace {

std::string device_number(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The device's own folder in sysfs (/sys/dev/char/M:m resolved), if any.
std::optional<fs::path> sysfs_folder(dev_t device, const fs::path& sys_root) {
  std::error_code ec;
  const fs::path folder = fs::canonical(sys_root / "dev" / "char" / device_number(device), ec);
  if (ec) return std::nullopt;
  return folder;
}

// First line of a sysfs attribute, without trailing blanks; nothing when the
// file is missing.
std::optional<std::string> read_attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Vendor, product and serial number of the USB device the terminal hangs
// off: the nearest folder above it that has an idVendor attribute.
std::optional<std::string> usb_identity(dev_t device, const fs::path& sys_root) {
  const std::optional<fs::path> folder = sysfs_folder(device, sys_root);
  if (!folder) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(sys_root, ec);
  if (ec) return std::nullopt;
  for (fs::path at = *folder; at != root && at.has_relative_path(); at = at.parent_path()) {
    const std::optional<std::string> vendor = read_attribute(at / "idVendor");
    if (!vendor) continue;
    const std::string product = read_attribute(at / "idProduct").value_or("????");
    const std::optional<std::string> serial = read_attribute(at / "serial");
    return "USB adapter " + *vendor + ":" + product +
           (serial && !serial->empty() ? " serial " + *serial : std::string(" without a serial number"));
  }
  return std::nullopt;
}

// A pseudo-terminal's number is handed to the next program that asks once
// the old one is gone; the time its node was made tells the two apart.
std::string made_at(const struct timespec& ctime) {
  std::tm utc{};
  const time_t seconds = ctime.tv_sec;
  gmtime_r(&seconds, &utc);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &utc);
  char nanos[16] = {};
  std::snprintf(nanos, sizeof nanos, ".%09ld", static_cast<long>(ctime.tv_nsec));
  return std::string(date) + nanos + " UTC";
}

}  // namespace

bool is_pseudo_terminal(dev_t device) {
  const unsigned m = major(device);
  return (m >= 136 && m <= 143) || m == 3;
}

std::string tty_identity(const struct stat& st, const fs::path& sys_root) {
  if (is_pseudo_terminal(st.st_rdev)) {
    return "pseudo-terminal " + device_number(st.st_rdev) + " made " + made_at(st.st_ctim);
  }
  if (std::optional<std::string> usb = usb_identity(st.st_rdev, sys_root)) return *usb;
  return "device " + device_number(st.st_rdev);
}

std::string tty_latency_timer_file(dev_t device, const fs::path& sys_root) {
  const std::optional<fs::path> folder = sysfs_folder(device, sys_root);
  if (!folder) return {};
  const fs::path file = sys_root / "class" / "tty" / folder->filename() / "device" / "latency_timer";
  std::error_code ec;
  return fs::exists(file, ec) ? file.string() : std::string();
}

}  // namespace phylab
