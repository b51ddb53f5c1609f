// The three forms of a made-up report: the terminal summary, the JSON
// document and the HTML page.
#include <gtest/gtest.h>

#include "json_reader.h"
#include "report/report_writers.h"
#include "report_fixture.h"

using namespace phylab;
using namespace phylab::report;

namespace {

TEST(ReportSummary, OneLinePerSectionThenRegistersAndOverall) {
  const Report r = phylab::testing::made_up_report();
  const std::string text = report_summary_text(r);
  EXPECT_NE(text.find("identity       pass     PHY 0x2000 0x5D11 at MII address 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("link           fail     the link runs at 10 Mb/s"), std::string::npos);
  EXPECT_NE(text.find("prbs           fail     Analog: 240 errors in 1.92e+08 bits at 100 Mb/s (limit 0)\n"), std::string::npos);
  EXPECT_NE(text.find("reflectometry  fail     pair A open at 42 m\n"), std::string::npos);
  EXPECT_NE(text.find("PHY left       25 saved before the report and put back after it\n"), std::string::npos);
  EXPECT_NE(text.find("FAIL (5 sections failed or could not be measured) in 12.5 s\n"), std::string::npos) << text;

  Report restored_badly = r;
  restored_badly.restore.problems = {"register 0x00 saved 3100, now 7100"};
  EXPECT_NE(report_summary_text(restored_badly).find("NOT as found: register 0x00 saved 3100, now 7100;"),
            std::string::npos);
}

TEST(ReportJson, StableKeysNullsForUnreadValuesAndPictureData) {
  const Report r = phylab::testing::made_up_report();
  const phylab::testing::JsonParse parsed = phylab::testing::parse_json(report_json(r));
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const auto& doc = parsed.value;
  EXPECT_EQ(doc["verdict"].string, "fail");
  EXPECT_EQ(doc["frames"].number, 1000);
  EXPECT_EQ(doc["limits"]["prbs_ber_bound_max"].number, 1e-6);
  EXPECT_TRUE(doc["limits"]["link_full_duplex"].boolean);

  const auto& sections = doc["sections"];
  ASSERT_EQ(sections.array.size(), static_cast<size_t>(kSectionCount));
  std::vector<std::string> keys;
  for (const auto& s : sections.array) keys.push_back(s["section"].string);
  EXPECT_EQ(keys, (std::vector<std::string>{"identity", "link", "settings", "prbs", "cable_length", "reflectometry",
                                            "traffic", "registers"}));
  EXPECT_EQ(sections[1]["values"]["speed_mbps"].number, 10);
  EXPECT_EQ(sections[1]["units"]["speed_mbps"].string, "Mb/s");
  EXPECT_EQ(sections[1]["threshold"].string, "link up within 5 s of the restart at 100 Mb/s or more, full duplex, in the mode the PHY is configured for, and no drop in 2 s of watching");

  const auto& runs = sections[3]["runs"];
  ASSERT_EQ(runs.array.size(), 3u);
  EXPECT_EQ(runs[1]["mode"].string, "analog");
  EXPECT_EQ(runs[1]["errors"].number, 240);
  EXPECT_NEAR(runs[1]["ber"].number, 240 / 1.92e8, 1e-12);
  EXPECT_GT(runs[1]["ber_upper_95"].number, runs[1]["ber"].number);
  EXPECT_EQ(runs[1]["samples"][2]["errors"].number, 240);
  EXPECT_EQ(runs[2]["verdict"].string, "skipped");
  EXPECT_FALSE(runs[2].has("ber"));

  EXPECT_EQ(sections[5]["pairs"][0]["kind"].string, "open");
  EXPECT_EQ(sections[5]["pairs"][0]["distance_m"].number, 42);
  EXPECT_TRUE(sections[5]["pairs"][1]["distance_m"].is_null());

  // An unread counter: null, and said in errors.
  EXPECT_TRUE(sections[6]["counters"]["undersize"].is_null());
  EXPECT_EQ(sections[6]["errors"][0].string, "Undersize could not be read");
  EXPECT_TRUE(sections[7]["registers"][1]["value"].is_null());
  EXPECT_EQ(sections[7]["registers"][0]["hex"].string, "3100");
  EXPECT_EQ(doc["restore"]["registers_saved"].number, 25);
  EXPECT_TRUE(doc["restore"]["ok"].boolean);
}

TEST(ReportHtml, SelfContainedWithVerdictsAndThreePictures) {
  const Report r = phylab::testing::made_up_report();
  const std::string html = report_html(r);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // Nothing runs and nothing is fetched: no scripts, no links out, no
  // external style sheets or images.
  for (const char* banned : {"<script", "src=", "<link", "@import", "url(", "https:"}) {
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  }
  // The only "http" is the SVG namespace name, which is never fetched.
  size_t at = 0;
  while ((at = html.find("http", at)) != std::string::npos) {
    EXPECT_EQ(html.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << html.substr(at, 40);
    ++at;
  }
  // Verdicts on top, before the first section's heading.
  const size_t first_heading = html.find("<h2");
  EXPECT_LT(html.find("<span class=\"badge fail\">fail</span>"), first_heading);
  EXPECT_LT(html.find("pair A open at 42 m"), first_heading);
  // Text from outside is escaped.
  EXPECT_NE(html.find("simulated bench &lt;test &amp; check&gt;"), std::string::npos);
  // The pictures: two PRBS charts (the skipped mode has none), the cable and the counters.
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t p = html.find(what); p != std::string::npos; p = html.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("aria-label=\"PRBS errors in "), 2u);
  EXPECT_EQ(count("aria-label=\"reflectometry per pair\""), 1u);
  EXPECT_EQ(count("aria-label=\"chassis counters\""), 1u);
  EXPECT_EQ(count(std::string("fill=\"") + kCablePictureColour), 2u);  // one bar per pair
  EXPECT_NE(html.find(">open at 42 m, amplitude 0.3<"), std::string::npos);
  EXPECT_NE(html.find("Speed Selection&#160;[13]=1"), std::string::npos);
}

}  // namespace
