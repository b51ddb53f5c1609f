/*
 * Turns Python values into what the bench core takes: a register name matched against the register
 * map in any case, an int checked against a range, and a number as zero-padded upper-case hex.
 */
#include "conversions.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "bench_error.h"
#include "registers/register_map.h"

namespace py = pybind11;

namespace phylab::python {

int register_by_name(const std::string& name) {
  for (size_t i = 0; i < register_map().size(); ++i) {
    const std::string& candidate = register_map()[i].name;
    if (candidate.size() == name.size() &&
        std::equal(name.begin(), name.end(), candidate.begin(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                               std::toupper(static_cast<unsigned char>(b)); }))
      return static_cast<int>(i);
  }
  return -1;
}

long long int_in(const py::handle& value, long long low, long long high, const std::string& what,
                 const std::string& range_text) {
  // bool is a subclass of int in Python, so True would pass the first test alone.
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    usage_error(what + ": expected an int, got " + py::repr(value).cast<std::string>());
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // A result of -1 is also a legal value, so only an error actually set counts, and it is cleared.
  if (overflow == 0 && n == -1 && PyErr_Occurred()) PyErr_Clear();
  // An int too wide for long long sets overflow instead of raising, so 2**70 ends here as out of
  // range.
  if (overflow != 0 || n < low || n > high)
    usage_error(what + " out of range " + range_text + ": " + py::str(value).cast<std::string>());
  return n;
}

std::string hex(uint32_t value, int digits) {
  std::ostringstream text;
  text << "0x" << std::uppercase << std::hex;
  text.width(digits);
  text.fill('0');
  text << value;
  return text.str();
}

}  // namespace phylab::python
