#include "app_fixture.h"

#include <unistd.h>

#include <atomic>

namespace phylab::app::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  path = fs::temp_directory_path() /
         ("phylab-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
  fs::create_directories(path);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void OfflineSessionTest::SetUp() {
  SessionOptions options;
  options.smartbits_library = (folder_.path / "no-such-library.so").string();
  options.port_name = (folder_.path / "no-such-tty").string();
  options.data_folder = folder_.path;
  options.messages = &messages_;
  session_ = std::make_unique<Session>(options);
  session_->serial().set_reconnect_wait_ms(1);
}

void OfflineSessionTest::TearDown() { session_.reset(); }

void BenchSessionTest::SetUp() {
  sim::BenchOptions bench_options;
  bench_options.chassis_port = 0;
  std::string error;
  sim_ = start_sim_bench(bench_options, &error);
  ASSERT_TRUE(sim_) << error;
  SessionOptions options;
  sim_->point_session(options);
  options.data_folder = folder_.path;
  options.messages = &messages_;
  session_ = std::make_unique<Session>(options);
  session_->serial().set_reconnect_wait_ms(5);

  SmartBitsSetupRequest request;
  request.ip_address = sim_->chassis_address;
  const SmartBitsSetupOutcome outcome = session_->setup_chassis(request);
  ASSERT_TRUE(outcome.ready()) << session_->library().load_error();
  chassis().clear_mii_log();
}

void BenchSessionTest::TearDown() {
  session_.reset();
  sim_.reset();
}

std::vector<sim::MiiTransaction> BenchSessionTest::mii_writes() const {
  std::vector<sim::MiiTransaction> writes;
  for (const sim::MiiTransaction& t : sim_->bench->chassis().mii_log()) {
    if (t.write) writes.push_back(t);
  }
  return writes;
}

std::vector<sim::MiiTransaction> BenchSessionTest::mii_reads() const {
  std::vector<sim::MiiTransaction> reads;
  for (const sim::MiiTransaction& t : sim_->bench->chassis().mii_log()) {
    if (!t.write) reads.push_back(t);
  }
  return reads;
}

}  // namespace phylab::app::testing
