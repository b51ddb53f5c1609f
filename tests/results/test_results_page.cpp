// The results page: what it draws from a line's records, escaped and
// locale-free, and the page in headless Chromium, whose screenshot must show
// the yield line, the Pareto bars and the distributions with their limits.
// With PHYLAB_SCREENSHOT_DIR set the screenshot is kept there as
// results.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "results/results_page.h"
#include "results/store.h"
#include "temp_folder.h"

namespace {

using namespace phylab::results;
using phylab::testing::read_file;
using phylab::testing::TempFolder;

std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// A line's five days: eight boards a day, some failing the link (too slow),
// the cable (an open at a distance that differs per board) or PRBS, most of
// them passing on a second run.
std::vector<Record> line_records() {
  std::vector<Record> out;
  int n = 0;
  for (int day = 1; day <= 5; ++day) {
    for (int board = 0; board < 8; ++board) {
      const int k = day * 8 + board;
      for (int run = 0; run < 2; ++run) {
        Record r;
        r.id = uuid(++n);
        r.serial = "SN-" + std::to_string(k) + (k == 9 ? "<b>" : "");
        r.station = day % 2 ? "st1" : "st2";
        r.operator_name = "ana";
        r.tool_version = "phylab 0.1";
        r.bench = "simulated bench";
        r.limits_file = "line.limits";
        r.limits_sha256 = std::string(64, 'a');
        r.limits = {{"link_time_max_s", "5"}, {"cable_length_min_m", "0"}, {"cable_length_max_m", "100"},
                    {"prbs_ber_bound_max", "1e-06"}, {"reflectometry_echo_max", "1"}};
        char when[32];
        std::snprintf(when, sizeof when, "2026-12-%02dT%02d:%02d:00Z", day, 8 + board, run * 30);
        r.started_utc = r.ended_utc = when;
        const bool slow = run == 0 && (k % 5 == 0);
        const bool open = run == 0 && (k % 7 == 0);
        const bool prbs = (k % 11 == 0) && day >= 4;  // fails both runs
        const double link_time = 1.0 + (k % 9) * 0.35 + (slow ? 3.2 : 0.0);
        r.sections.push_back({"link", slow ? "fail" : "pass", slow ? "the link took " + std::to_string(link_time) : ""});
        r.sections.push_back({"reflectometry", open ? "fail" : "pass",
                              open ? "pair A: open at " + std::to_string(10 + k % 13) + " m <b>&amp;</b>" : ""});
        r.sections.push_back({"prbs", prbs ? "fail" : "pass", prbs ? "pcs_input: 3 errors" : ""});
        r.verdict = slow || open || prbs ? RecordVerdict::fail : RecordVerdict::pass;
        auto put = [&](const char* section, const char* name, double v, const char* unit) {
          r.measurements.push_back({section, name, std::to_string(v), v, unit, "", "pass"});
        };
        put("link", "link_time_s", link_time, "s");
        put("cable_length", "length_m", 40.0 + (k % 17) * 1.5, "m");
        put("prbs", "pcs_input.ber_upper_95", prbs ? 2.4e-6 : 2.0e-7 + (k % 5) * 5e-8, "");
        put("reflectometry", "pair_A_echo_share", open ? 1.0 + (k % 3) * 0.05 : 0.1 + (k % 8) * 0.04, "");
        r.measurements.push_back({"link", "link_up", "true", 1.0, "", "", "pass"});
        out.push_back(r);
        if (r.verdict == RecordVerdict::pass) break;
      }
    }
  }
  return out;
}

std::string page_of(const TempFolder& folder, const std::vector<Record>& records) {
  auto opened = Store::open(folder.name("line.sqlite"));
  EXPECT_TRUE(opened.store) << opened.error;
  if (!opened.store) return {};
  for (const Record& r : records) EXPECT_TRUE(opened.store->add(r).ok());
  const ResultsPageRead read = read_results_page(*opened.store);
  EXPECT_TRUE(read.ok()) << read.outcome.error;
  return results_page_html(read.page);
}

TEST(ResultsPage, DrawsTheLineEscapedSelfContainedAndLocaleFree) {
  // A locale with a decimal comma must not reach the page's numbers.
  const bool german = std::setlocale(LC_ALL, "de_DE.utf8") != nullptr;
  TempFolder folder;
  const std::string html = page_of(folder, line_records());
  std::setlocale(LC_ALL, "C");
  ASSERT_FALSE(html.empty());

  // Nothing runs and nothing is fetched.
  for (const char* absent : {"<script", "src=", "href=\"http", "url(", "@import"})
    EXPECT_EQ(html.find(absent), std::string::npos) << absent;
  // Texts from the records are escaped, never markup.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;&amp;amp;&lt;/b&gt;"), std::string::npos);
  // Yield over every board: 40 boards, first-pass and final as the records say.
  const std::vector<Record> records = line_records();
  std::map<std::string, std::pair<bool, bool>> boards;  // first, last
  for (const Record& r : records) {
    const bool pass = r.verdict == RecordVerdict::pass;
    auto [it, added] = boards.try_emplace(r.serial, pass, pass);
    if (!added) it->second.second = pass;
  }
  int first = 0, final_pass = 0;
  for (const auto& [serial, b] : boards) {
    first += b.first;
    final_pass += b.second;
  }
  ASSERT_EQ(boards.size(), 40u);
  char expected[128];
  std::snprintf(expected, sizeof expected, "First-pass yield</th><td class=\"n\">%d.%d&#160;%% (%d)", first * 100 / 40,
                (first * 1000 / 40) % 10, first);
  EXPECT_NE(html.find(expected), std::string::npos) << expected;
  EXPECT_LT(final_pass, 40);  // the PRBS failures stay failed
  // The distributions carry their limits, and count what lies beyond them.
  EXPECT_NE(html.find(">max 5</text>"), std::string::npos);
  EXPECT_NE(html.find(">max 1e-06</text>"), std::string::npos);
  EXPECT_NE(html.find(">min 0</text>"), std::string::npos);
  EXPECT_EQ(html.find("link_up"), std::string::npos);  // a flag has no distribution
  // Five days on the yield line.
  for (const char* day : {"2026-12-01", "2026-12-05"}) EXPECT_NE(html.find(day), std::string::npos) << day;
  // Coordinates are plain numbers with a point.
  const std::regex comma_number(R"((?:x|y|x1|x2|y1|y2|cx|cy|width|height)="-?[0-9]+,[0-9])");
  EXPECT_FALSE(std::regex_search(html, comma_number));
  if (!german) GTEST_SKIP() << "the de_DE.utf8 locale is not installed; checked in the C locale only";
}

TEST(ResultsPage, AnEmptyStoreSaysSoInsteadOfDrawing) {
  TempFolder folder;
  const std::string html = page_of(folder, {});
  EXPECT_NE(html.find("No board has been judged yet."), std::string::npos);
  EXPECT_NE(html.find("No board failed a section."), std::string::npos);
  EXPECT_NE(html.find("No measured value yet."), std::string::npos);
  EXPECT_EQ(html.find("<svg"), std::string::npos);
}

std::filesystem::path find_chromium() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin";
  for (size_t start = 0; start <= dirs.size();) {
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
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) <= 3 && std::abs(c.green() - want.green()) <= 3 &&
          std::abs(c.blue() - want.blue()) <= 3)
        ++n;
    }
  return n;
}

TEST(ResultsPageInBrowser, HeadlessChromiumShowsYieldParetoAndDistributions) {
  const std::filesystem::path chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup-deps.sh installs it)";
  TempFolder folder;
  const std::filesystem::path html = folder.path() / "results.html";
  const std::filesystem::path png = folder.path() / "results.png";
  std::ofstream(html) << page_of(folder, line_records());
  const std::string command = "timeout 90 '" + chromium.string() +
                              "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                              " --disable-background-networking --disable-component-update --disable-sync"
                              " --hide-scrollbars --user-data-dir='" +
                              (folder.path() / "profile").string() + "' --window-size=1200,2000 --screenshot='" +
                              png.string() + "' 'file://" + html.string() + "' > '" +
                              (folder.path() / "chromium.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string log = read_file(folder.path() / "chromium.log");
  ASSERT_EQ(status, 0) << log;
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png.string()))) << log;
  ASSERT_EQ(image.width(), 1200);
  EXPECT_GT(pixels_of(image, kFirstPassColour), 300);    // the yield line and its points
  EXPECT_GT(pixels_of(image, kParetoColour), 3000);      // the Pareto bars
  EXPECT_GT(pixels_of(image, kDistributionColour), 3000);  // the histograms
  EXPECT_GT(pixels_of(image, kLimitColour), 200);        // the limit lines
  if (const char* keep = std::getenv("PHYLAB_SCREENSHOT_DIR"))
    std::filesystem::copy_file(png, std::filesystem::path(keep) / "results.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
