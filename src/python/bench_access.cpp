// Raw access: FPGA registers, the board's MDIO bus and the chassis' MII
// path.  A failed read raises, it never gives a number.
#include "bench.h"
#include "bench_error.h"
#include "conversions.h"
#include "registers/register_map.h"

namespace phylab::python {

// A str is looked up by name, and a negative result means no such register. An int is
// range-checked against 0..limit. bool is refused even though Python's bool is an int, so True
// never becomes register 1.
int Bench::register_address(const py::object& reg, int limit) const {
  int address = -1;
  if (py::isinstance<py::str>(reg)) {
    address = register_by_name(reg.cast<std::string>());
    if (address < 0) usage_error("no register named '" + reg.cast<std::string>() + "'");
  } else if (py::isinstance<py::int_>(reg) && !py::isinstance<py::bool_>(reg)) {
    address = static_cast<int>(int_in(reg, 0, limit, "register address", "0 to " + hex(limit, 4)));
  } else {
    usage_error("a register is a name (\"BMSR\") or an address (int)");
  }
  return address;
}

// `what` names the value in the range error.
uint16_t Bench::word(const py::object& value, const char* what) {
  return static_cast<uint16_t>(int_in(value, 0, 0xFFFF, what, "0 to 0xFFFF"));
}

long long Bench::fpga_address(const py::object& address) {
  return int_in(address, 0, 0xFFFF, "FPGA register address", "0 to 0xFFFF");
}

// The read runs without the GIL inside run_long. A failed read raises through board_failed and
// never returns a number.
int64_t Bench::fpga_read(const py::object& address_object) {
  const long long address = fpga_address(address_object);
  FpgaRegisterRead r;
  run_long([&] { r = session_->fpga().read_fpga(static_cast<uint32_t>(address)); });
  if (!r.ok) board_failed("the board did not answer the read of FPGA register " + hex(address, 2));
  // The cast to uint32_t keeps the result in 0..0xFFFFFFFF.
  return static_cast<uint32_t>(r.value);
}

void Bench::fpga_write(const py::object& address_object, const py::object& value_object) {
  const long long address = fpga_address(address_object);
  const long long value = int_in(value_object, 0, 0xFFFFFFFFLL, "FPGA value", "0 to 0xFFFFFFFF");
  bool ok = false;
  run_long([&] {
    // The && skips the catch-up read when the write itself fails. A write counts as done only once
    // a later read has come back from the board.
    ok = session_->fpga().write_fpga_register(static_cast<uint32_t>(address), value) && board_caught_up();
  });
  if (!ok) board_failed("the board did not take the write of FPGA register " + hex(address, 2));
}

int Bench::mdio_read(int core, const py::object& reg) {
  const int address = register_address(reg, 0xFFFF);
  RegisterRead r;
  run_long([&] { r = session_->mdio().read_phy(address, static_cast<int16_t>(core), 0); });
  if (!r.ok)
    board_failed(std::string("the board did not answer the read of ") + core_name(core) + " register " +
                 hex(address, address < 32 ? 2 : 4));
  return r.value;
}

void Bench::mdio_write(int core, const py::object& reg, const py::object& value) {
  const int address = register_address(reg, 0xFFFF);
  const uint16_t data = word(value, "value");
  bool ok = false;
  run_long([&] {
    ok = session_->mdio().write_phy_register(address, data, static_cast<int16_t>(core), 0) && board_caught_up();
  });
  if (!ok)
    board_failed(std::string("the board did not take the write of ") + core_name(core) + " register " +
                 hex(address, address < 32 ? 2 : 4));
}

int Bench::mii_read(const py::object& reg) {
  require_open();
  // The chassis check comes before the register is parsed, so a bench without a chassis gives the
  // chassis message even for a bad register.
  if (!chassis_ready_) usage_error("MII access needs the chassis: connect the bench with chassis=...");
  const int address = register_address(reg, 0xFFFF);
  RegisterRead r;
  run_long([&] { r = session_->register_access().read(static_cast<uint16_t>(address)); });
  if (!r.ok) chassis_failed("the PHY did not answer the read of " + hex(address, address < 32 ? 2 : 4));
  return r.value;
}

void Bench::mii_write(const py::object& reg, const py::object& value) {
  require_open();
  if (!chassis_ready_) usage_error("MII access needs the chassis: connect the bench with chassis=...");
  const int address = register_address(reg, 0xFFFF);
  const uint16_t data = word(value, "value");
  bool ok = false;
  // No catch-up read is made here: the chassis path's own write result decides, and a failure
  // raises chassis_failed, not board_failed.
  run_long([&] { ok = session_->register_access().write(static_cast<uint16_t>(address), data); });
  if (!ok) chassis_failed("the PHY did not take the write of " + hex(address, address < 32 ? 2 : 4));
}

}  // namespace phylab::python
