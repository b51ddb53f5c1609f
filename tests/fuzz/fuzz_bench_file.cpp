// The bench file reader and the board port text on any text: a file is either
// refused with a "FILE:LINE: why" message and no benches, or read with every
// bench named once, a port given and a slot only beside a chassis; a port text
// is either refused with a reason that names it or read as one of the three
// kinds, a network one with a host and a port from 1 up.
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "link/board_port.h"
#include "session/bench_file.h"

using namespace phylab;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void port_text(const std::string& text) {
  const BoardPortResult r = parse_board_port(text);
  check(r.port.has_value() != !r.error.empty());
  if (!r.port) return;
  check(r.port->text == text);
  if (r.port->is_network()) {
    check(!r.port->host.empty());
    check(r.port->port >= 1);
  }
}

void bench_file(const std::string& text) {
  const BenchFile f = parse_bench_file(text, "fuzz.ini");
  if (!f.ok()) {
    check(f.benches.empty());
    check(f.error.rfind("fuzz.ini:", 0) == 0);
    return;
  }
  std::set<std::string> names;
  for (const NamedBench& b : f.benches) {
    check(!b.name.empty());
    check(names.insert(b.name).second);
    check(!b.port.empty());
    check(b.slot >= 0 && b.slot <= 4);
    check(b.slot == 0 || !b.chassis.empty());
    check(b.chassis.empty() || valid_chassis_address(b.chassis));
    check(f.find(b.name) == &b);
    check(b.line >= 1);
  }
  check(!f.names().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  if (in.flag()) {
    port_text(in.rest());
  } else {
    bench_file(in.rest());
  }
  return 0;
}
