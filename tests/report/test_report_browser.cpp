// The HTML report in a real browser: headless Chromium renders a report of
// the simulated bench to a screenshot, which must show the page and its
// pictures.  With PHYLAB_SCREENSHOT_DIR set, the screenshot is kept there as
// report.png (the README shows it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "report/report_writers.h"
#include "report_bench_fixture.h"
#include "temp_folder.h"

using namespace phylab;
using namespace phylab::report;

namespace {

std::filesystem::path find_chromium() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, colon - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = colon + 1;
  }
  return {};
}

// Pixels within 3 of `hex` in every channel.
int pixels_of(const QImage& image, const char* hex) {
  const QColor want(QString::fromLatin1(hex));
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) <= 3 && std::abs(c.green() - want.green()) <= 3 &&
          std::abs(c.blue() - want.blue()) <= 3)
        ++n;
    }
  }
  return n;
}

TEST(ReportInBrowser, HeadlessChromiumRendersThePageAndItsPictures) {
  const std::filesystem::path chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup-deps.sh installs it)";

  // A real report, with a fault so every picture has something to show.
  sim::BenchOptions options;
  options.dut_scenario.cable_length_m = 80;
  options.dut_scenario.fault = sim::CableFault::open;
  options.dut_scenario.fault_distance_m = 42;
  options.dut_scenario.fault_pairs = sim::FaultPairs::a;
  options.dut_scenario.prbs_errors_per_million_bytes = 1;
  phylab::testing::BenchSession bench(options);
  ASSERT_TRUE(bench.ok()) << bench.error();
  const Report r = phylab::testing::run_report_on(bench, 2);

  phylab::testing::TempFolder folder;
  const std::filesystem::path html = folder.path() / "report.html";
  const std::filesystem::path png = folder.path() / "report.png";
  std::ofstream(html) << report_html(r);
  // A fresh profile, and nothing that would reach the network.
  const std::string command = "timeout 90 '" + chromium.string() +
                              "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                              " --disable-background-networking --disable-component-update --disable-sync"
                              " --hide-scrollbars --user-data-dir='" +
                              (folder.path() / "profile").string() + "' --window-size=1100,4400 --screenshot='" +
                              png.string() + "' 'file://" + html.string() + "' > '" +
                              (folder.path() / "chromium.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream log(folder.path() / "chromium.log");
  const std::string log_text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_EQ(status, 0) << log_text;

  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png.string()))) << log_text;
  ASSERT_EQ(image.width(), 1100);
  // Not blank: a good share of the page is not background white.
  int ink = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (image.pixelColor(x, y) != QColor(Qt::white)) ++ink;
    }
  }
  EXPECT_GT(ink, image.width() * image.height() / 4 / 50);
  // The three pictures: the cable bars, the PRBS chart areas, the counter bars.
  EXPECT_GT(pixels_of(image, kCablePictureColour), 2000);
  EXPECT_GT(pixels_of(image, kPrbsPictureColour), 20000);
  EXPECT_GT(pixels_of(image, kCounterPictureColour), 2000);
  // The verdict badges' colours (pass green, fail red).
  EXPECT_GT(pixels_of(image, "#dafbe1"), 500);
  EXPECT_GT(pixels_of(image, "#ffebe9"), 500);

  if (const char* keep = std::getenv("PHYLAB_SCREENSHOT_DIR")) {
    std::filesystem::copy_file(png, std::filesystem::path(keep) / "report.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
