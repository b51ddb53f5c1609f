// Python values as the phylab module's core reads them: register names,
// ints in a range, and the hex the messages show.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace phylab::python {

// The register table's index of `name` (any case), or -1.
int register_by_name(const std::string& name);

// A Python int inside [low, high], as a C++ number: an int too large for
// any C++ type (2**70) is out of range like any other, never a conversion
// error; anything else that is not an int is a usage error too.
long long int_in(const pybind11::handle& value, long long low, long long high, const std::string& what,
                 const std::string& range_text);

// "0x" and `digits` upper-case hex digits at least.
std::string hex(uint32_t value, int digits);

}  // namespace phylab::python
