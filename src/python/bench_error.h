// The errors of the phylab module's core, raised in C++ and turned into
// phylab.LinkError, phylab.ChassisError or phylab.UsageError
// (phylab/_errors.py) at the module's edge (phylab_module.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace phylab::python {

struct BenchError {
  enum Kind { link, chassis, usage } kind;
  std::string message;
  std::string call;  // chassis: the failing library call, or empty
  std::optional<int32_t> code;
};

[[noreturn]] inline void usage_error(std::string message) {
  throw BenchError{BenchError::usage, std::move(message), {}, {}};
}
[[noreturn]] inline void link_error(std::string message) {
  throw BenchError{BenchError::link, std::move(message), {}, {}};
}

}  // namespace phylab::python
