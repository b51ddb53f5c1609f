// The three forms of a made-up report: the terminal summary, the JSON
// document and the HTML page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "report/report_writers.h"
#include "report_fixture.h"

using namespace phylab;
using namespace phylab::report;

namespace {

// Checks the summary by searching for whole lines, so the padding is tested too: section names are
// padded to fifteen characters ("identity" plus seven spaces) and verdicts to nine ("pass" plus
// five). The trailing newlines are tested as well, and the full text is printed when the first or
// last check fails.
TEST(ReportSummary, OneLinePerSectionThenRegistersAndOverall) {
  const Report r = phylab::testing::made_up_report();
  const std::string text = report_summary_text(r);
  EXPECT_NE(text.find("identity       pass     PHY 0x2000 0x5D11 at MII address 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("link           fail     the link runs at 10 Mb/s"), std::string::npos);
  EXPECT_NE(text.find("prbs           fail     Analog: 240 errors in 1.92e+08 bits at 100 Mb/s (limit 0)\n"), std::string::npos);
  EXPECT_NE(text.find("reflectometry  fail     pair A open at 42 m (echo 92 % of an open's)\n"), std::string::npos);
  EXPECT_NE(text.find("PHY left       25 saved before the report and put back after it\n"), std::string::npos);
  EXPECT_NE(text.find("FAIL (5 sections failed or could not be measured) in 12.5 s\n"), std::string::npos) << text;

  // A copy of the report with one restore problem must switch the restore line to the "NOT as
  // found:" form, with the problem text ending in a semicolon.
  Report restored_badly = r;
  restored_badly.restore.problems = {"register 0x00 saved 3100, now 7100"};
  EXPECT_NE(report_summary_text(restored_badly).find("NOT as found: register 0x00 saved 3100, now 7100;"),
            std::string::npos);
}

TEST(ReportJson, StableKeysNullsForUnreadValuesAndPictureData) {
  const Report r = phylab::testing::made_up_report();
  // With no callback and exceptions turned off, parse returns a discarded value on malformed
  // output instead of throwing, so the assertion below stops the test cleanly.
  const nlohmann::json parsed = nlohmann::json::parse(report_json(r), nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  const auto& doc = parsed;
  EXPECT_EQ(doc.at("schema").get<std::string>(), "phylab-report");
  EXPECT_EQ(doc.at("verdict").get<std::string>(), "fail");
  EXPECT_EQ(doc.at("frames").get<double>(), 1000);
  EXPECT_EQ(doc.at("limits").at("prbs_ber_bound_max").get<double>(), 1e-6);
  EXPECT_TRUE(doc.at("limits").at("link_full_duplex").get<bool>());

  const auto& sections = doc.at("sections");
  // Sections come out in a fixed order, one per kSectionCount, so later checks index them by
  // position: 1 link, 3 prbs, 5 reflectometry, 6 traffic, 7 registers.
  ASSERT_EQ(sections.size(), static_cast<size_t>(kSectionCount));
  std::vector<std::string> keys;
  for (const auto& s : sections) keys.push_back(s.at("section").get<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"identity", "link", "settings", "prbs", "cable_length", "reflectometry",
                                            "traffic", "registers"}));
  // Each value sits under "values" with its unit under the same key in "units"; the made-up link
  // runs at 10 Mb/s, below the 100 Mb/s in the threshold text, which is why link fails.
  EXPECT_EQ(sections.at(1).at("values").at("speed_mbps").get<double>(), 10);
  EXPECT_EQ(sections.at(1).at("units").at("speed_mbps").get<std::string>(), "Mb/s");
  EXPECT_EQ(sections.at(1).at("threshold").get<std::string>(), "link up within 5 s of the restart at 100 Mb/s or more, full duplex, in the mode the PHY is configured for, and no drop in 5 s of watching");

  const auto& runs = sections.at(3).at("runs");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs.at(1).at("mode").get<std::string>(), "analog");
  EXPECT_EQ(runs.at(1).at("errors").get<double>(), 240);
  // BER is errors over bits: 240 / 1.92e8 = 1.25e-6, checked to 1e-12, and the 95 % upper bound
  // must lie above it.
  EXPECT_NEAR(runs.at(1).at("ber").get<double>(), 240 / 1.92e8, 1e-12);
  EXPECT_GT(runs.at(1).at("ber_upper_95").get<double>(), runs.at(1).at("ber").get<double>());
  EXPECT_EQ(runs.at(1).at("samples").at(2).at("errors").get<double>(), 240);
  // The skipped run keeps its entry but carries no "ber" key at all.
  EXPECT_EQ(runs.at(2).at("verdict").get<std::string>(), "skipped");
  EXPECT_FALSE(runs.at(2).contains("ber"));

  EXPECT_EQ(sections.at(5).at("pairs").at(0).at("kind").get<std::string>(), "open");
  EXPECT_EQ(sections.at(5).at("pairs").at(0).at("distance_m").get<double>(), 42);
  // Pair B has no measured distance, so the key stays with a null value rather than being dropped.
  EXPECT_TRUE(sections.at(5).at("pairs").at(1).at("distance_m").is_null());

  // An unread counter: null, and said in errors.
  EXPECT_TRUE(sections.at(6).at("counters").at("undersize").is_null());
  EXPECT_EQ(sections.at(6).at("errors").at(0).at("message").get<std::string>(), "Undersize could not be read");
  // The error for a counter has its address present but null.
  EXPECT_TRUE(sections.at(6).at("errors").at(0).at("address").is_null());
  // Registers in the one register shape: numbers, fields from the register map.
  EXPECT_TRUE(sections.at(7).at("registers").at(1).at("value").is_null());
  // Register values are plain numbers: 0x3100 has bit 13 (0x2000) set, which matches Speed
  // Selection = 1 here and the "[13]=1" text in the HTML page.
  EXPECT_EQ(sections.at(7).at("registers").at(0).at("value").get<int>(), 0x3100);
  EXPECT_EQ(sections.at(7).at("registers").at(0).at("fields").at(2).at("name").get<std::string>(), "Speed Selection");
  EXPECT_EQ(sections.at(7).at("registers").at(0).at("fields").at(2).at("value").get<int>(), 1);
  // The 25 saved registers match the summary's "PHY left" line.
  EXPECT_EQ(doc.at("restore").at("registers_saved").get<double>(), 25);
  EXPECT_TRUE(doc.at("restore").at("ok").get<bool>());
}

TEST(ReportHtml, SelfContainedWithVerdictsAndThreePictures) {
  const Report r = phylab::testing::made_up_report();
  const std::string html = report_html(r);
  // rfind from position 0 can only match at the very start, so the page must begin with the
  // doctype.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // Register values read as registers are written everywhere: 0x2000, not 8192.
  EXPECT_NE(html.find("<th>PHY identifier 1</th><td>0x2000</td>"), std::string::npos);
  // Nothing runs and nothing is fetched: no scripts, no links out, no
  // external style sheets or images.
  for (const char* banned : {"<script", "src=", "<link", "@import", "url(", "https:"}) {
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  }
  // The only "http" is the SVG namespace name, which is never fetched.
  size_t at = 0;
  while ((at = html.find("http", at)) != std::string::npos) {
    // Each "http" must begin the 26-character SVG namespace; stepping one past each hit checks
    // every occurrence, and 40 characters of context are printed on failure.
    EXPECT_EQ(html.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << html.substr(at, 40);
    ++at;
  }
  // Verdicts on top, before the first section's heading.
  const size_t first_heading = html.find("<h2");
  // A missing badge gives npos, which is larger than any heading position, so the less-than check
  // fails.
  EXPECT_LT(html.find("<span class=\"badge fail\">fail</span>"), first_heading);
  EXPECT_LT(html.find("pair A open at 42 m"), first_heading);
  // Text from outside is escaped.
  EXPECT_NE(html.find("simulated bench &lt;test &amp; check&gt;"), std::string::npos);
  // The pictures: two PRBS charts (the skipped mode has none), the cable and the counters.
  auto count = [&](const std::string& what) {
    size_t n = 0;
    // Restarting the search one past each hit counts every occurrence, including overlapping ones.
    for (size_t p = html.find(what); p != std::string::npos; p = html.find(what, p + 1)) ++n;
    return n;
  };
  // There are three PRBS runs but only two charts, since the skipped run draws none.
  EXPECT_EQ(count("aria-label=\"PRBS errors in "), 2u);
  EXPECT_EQ(count("aria-label=\"reflectometry per pair\""), 1u);
  EXPECT_EQ(count("aria-label=\"chassis counters\""), 1u);
  // The cable colour appears once per pair bar, and the made-up report has two pairs.
  EXPECT_EQ(count(std::string("fill=\"") + kCablePictureColour), 2u);  // one bar per pair
  EXPECT_NE(html.find(">open at 42 m, amplitude 0.25<"), std::string::npos);
  // &#160; is a non-breaking space that keeps the field name and its bit position together.
  EXPECT_NE(html.find("Speed Selection&#160;[13]=1"), std::string::npos);
}

}  // namespace
