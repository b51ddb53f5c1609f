#include "script_fixture.h"

#include <atomic>
#include <unistd.h>

namespace phylab::testing {

namespace fs = std::filesystem;

FakeMiiPort& fake_mii_port() {
  static FakeMiiPort port;
  return port;
}

namespace {
int32_t read_mii(uint16_t mii_address, uint16_t reg, uint16_t* value, int32_t, int32_t, int32_t) {
  fake_mii_port().calls.push_back("read " + std::to_string(mii_address) + " " + std::to_string(reg));
  *value = fake_mii_port().regs[reg];
  return 0;
}
int32_t write_mii(uint16_t mii_address, uint16_t reg, uint16_t value, int32_t, int32_t, int32_t) {
  fake_mii_port().calls.push_back("write " + std::to_string(mii_address) + " " + std::to_string(reg));
  fake_mii_port().regs[reg] = value;
  return 0;
}
}  // namespace

SmartBitsCalls fake_mii_calls() {
  fake_mii_port() = FakeMiiPort{};
  SmartBitsCalls calls;
  calls.HTReadMII = read_mii;
  calls.HTWriteMII = write_mii;
  return calls;
}

TempFolder::TempFolder() {
  static std::atomic<int> serial{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = "phylab_script_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
  if (info) leaf += std::string("_") + info->name();
  for (char& c : leaf)
    if (c == '/') c = '_';
  path_ = fs::path(::testing::TempDir()) / leaf;
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& file, const std::string& bytes) const {
  const std::string p = name(file);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return p;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ScriptEngineTest::ScriptEngineTest() {
  serial.set_port_name("/dev/fakeboard");
  EXPECT_EQ(serial.reconnect_com_port(), 0);
  mdio.ts_phy_address = 1;
  selections.smartbits_path = true;
  selections.smartbits_mii_address = 1;
}

}  // namespace phylab::testing
