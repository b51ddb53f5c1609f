/*
 * Builds the two test sessions: an offline one whose library and port paths point at names that do
 * not exist inside a temporary folder, and one borrowed from a simulated bench with its MII log
 * cleared, so each test sees only its own transactions. TearDown drops each session before the
 * objects it points at go.
 */
#include "app_fixture.h"

namespace phylab::app::testing {

void OfflineSessionTest::SetUp() {
  SessionOptions options;
  options.smartbits_library = (folder_.path() / "no-such-library.so").string();
  options.port_name = (folder_.path() / "no-such-tty").string();
  options.data_folder = folder_.path();
  options.messages = &messages_;
  session_ = std::make_unique<Session>(options);
  // A 1 ms reconnect wait keeps retries on the missing port from slowing every test.
  session_->serial().set_reconnect_wait_ms(1);
}

void OfflineSessionTest::TearDown() { session_.reset(); }

void BenchSessionTest::SetUp() {
  bench_ = std::make_unique<phylab::testing::BenchSession>();
  ASSERT_TRUE(bench_->ok()) << bench_->error();
  sim_ = &bench_->sim();
  session_ = &bench_->session();
  chassis().clear_mii_log();
}

void BenchSessionTest::TearDown() {
  session_ = nullptr;
  sim_ = nullptr;
  bench_.reset();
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
