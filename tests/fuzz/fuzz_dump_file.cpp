// The register dump file that `registers restore` and `registers diff` read:
// any text.  A file that parses formats back to the same dump, and restoring
// it writes only the registers a restore may write, BMCR without its Reset
// bit, each followed by a read of the same register.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "registers/register_dump.h"
#include "registers/register_map.h"

using namespace phylab;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Registers that keep what is written; every access checked as it comes.
class CheckingPhy final : public RegisterAccess {
 public:
  RegisterRead read(uint16_t address) override {
    check(address == last_written_);  // a read follows each write
    last_written_ = 0xFFFF;
    return {true, regs_[address]};
  }
  bool write(uint16_t address, uint16_t value) override {
    check(restore_skip_reason(address).empty());
    if (address == 0x00) check((value & 0x8000) == 0);
    check(last_written_ == 0xFFFF);
    last_written_ = address;
    regs_[address] = value;
    ++writes;
    return true;
  }
  int writes = 0;

 private:
  std::map<uint16_t, uint16_t> regs_;
  uint16_t last_written_ = 0xFFFF;
};

bool same(const RegisterDump& a, const RegisterDump& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].address != b[i].address || a[i].value != b[i].value) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const DumpParse parsed = parse_dump_file(text);
  if (!parsed.ok) {
    check(!parsed.error.empty() && parsed.dump.empty());
    return 0;
  }
  check(!parsed.dump.empty() && parsed.dump.size() <= static_cast<size_t>(kDirectRegisterCount));
  for (const DumpEntry& entry : parsed.dump) check(entry.address < kDirectRegisterCount);

  const DumpParse again = parse_dump_file(format_dump_file(parsed.dump));
  check(again.ok && same(again.dump, parsed.dump));

  // A dump compared with itself differs only where it was not read.
  for (const DumpDifference& d : diff_register_dumps(parsed.dump, parsed.dump)) check(!d.saved && !d.now);

  CheckingPhy phy;
  const auto steps = restore_register_dump(phy, parsed.dump);
  check(static_cast<int>(steps.size()) == phy.writes);
  for (const RestoreStep& step : steps) check(step.write_ok && step.read_back.has_value());
  return 0;
}
