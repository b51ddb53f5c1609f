// The design of the five pages: names, captions (blanks and quotes as the
// program shows them), frames, option groups, start states and colours, and
// a layout that fits the main window's page area.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <array>

#include "app/page_cd.h"
#include "app/page_lpbk_prbs.h"
#include "app/page_scripting.h"
#include "app/page_settings.h"
#include "app/page_summary.h"
#include "pages_fixture.h"

namespace phylab::app::testing {
namespace {

// The enumerators index pages_, kPageNames and the frame table; kPages is the page count and must
// stay last.
enum Page { kSummary, kSettings, kScripting, kLpbk, kCd, kPages };
// These names are used only in failure messages and as file names for the saved pictures, in Page
// order.
const char* const kPageNames[kPages] = {"Summary", "Settings", "Scripting", "LpbkPrbs", "Cd"};

// The page area of the 9510 x 10845 twip main window, less its borders,
// menu and tab bar.
constexpr QSize kPageArea(610, 640);

// Builds all five pages on one bench session; the default constructor argument means the chassis
// set-up does not run.
class AppPagesDesign : public PagesOnBench {
 protected:
  void SetUp() override {
    PagesOnBench::SetUp();
    if (HasFatalFailure()) return;
    // The transcript is set before any page is built, so each page starts from the text the
    // window's load leaves.
    session().transcript().set_text(">");  // as the window's load leaves it
    pages_[kSummary] = std::make_unique<SummaryPage>(session());
    pages_[kSettings] = std::make_unique<SettingsPage>(session());
    pages_[kScripting] = std::make_unique<ScriptingPage>(session());
    pages_[kLpbk] = std::make_unique<LpbkPrbsPage>(session());
    pages_[kCd] = std::make_unique<CdPage>(session());
  }
  void TearDown() override {
    // The pages are released before the bench session they were built on.
    for (auto& page : pages_) page.reset();
    PagesOnBench::TearDown();
  }
  QWidget* page(Page p) { return pages_[p].get(); }
  // A missing control is reported as a non-fatal failure and returns null, so each caller either
  // skips the row or asserts for itself.
  QWidget* find(Page p, const char* name, int index = -1) {
    QWidget* w = control(page(p), QString::fromLatin1(name), index);
    EXPECT_NE(w, nullptr) << kPageNames[p] << ": no " << name << "(" << index << ")";
    return w;
  }
  void show_at_page_size(Page p) {
    // The page is resized to the main window's page area and the test waits for it to be exposed;
    // only then do geometry and isVisible reflect a real layout on the offscreen platform.
    page(p)->resize(kPageArea);
    page(p)->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page(p)));
  }

  std::array<std::unique_ptr<QWidget>, kPages> pages_;
};

// Returns the text the user sees for each widget kind; a combo box gives its items joined by '|',
// for example "960|1320|1720". Any other widget gives "<no caption>", which matches no row.
QString caption_of(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText();
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    QStringList entries;
    for (int i = 0; i < c->count(); ++i) entries << c->itemText(i);
    return entries.join(QLatin1Char('|'));
  }
  return QStringLiteral("<no caption>");
}

TEST_F(AppPagesDesign, ControlsCarryTheirExactCaptions) {
  struct Row {
    Page page;
    const char* name;
    int index;
    const char* caption;
  };
  // An index of -1 names a control of its own, and any other index names one member of a control
  // array. Leading and trailing blanks are part of the caption, as in "PCS Input ".
  const Row rows[] = {
      {kSummary, "phy_id", -1, "N/A"},
      {kSummary, "power_mode", -1, "active sleep"},
      {kSummary, "link_summary", -1, ""},
      {kSettings, "autoneg", 0, "Auto negotiation"},
      {kSettings, "cable_crossover", 1, "MDIX"},
      {kSettings, "power_save_modes", 3, "Passive Sleep"},
      {kSettings, "reset", -1, "HW Reset"},
      {kScripting, "cmdScriptFile", -1, "..."},
      {kScripting, "cmdRunScript", -1, "Run"},
      {kScripting, "open_output_file", -1, "Open"},
      {kLpbk, "Label6", -1, "Updates Loopback Mode, Power mode and Prbs"},
      {kLpbk, "loopback_modes", 1, "PCS Input "},
      {kLpbk, "loopback_modes", 2, "PCS Output (100BT only)"},
      {kLpbk, "clear_counter_prbs", -1, "Clear "},
      {kLpbk, "txtPrbsLock", -1, "PRBS Locked & Sync"},
      {kLpbk, "packet_len_qx410", -1, "10"},
      {kLpbk, "pattern", -1, "\"AA\"|\"55\"|\"FF\"|\"00\"|\"RAND\"|\"INCR\"|\"DECR\""},
      {kLpbk, "ipg_list", -1, "960|1320|1720|3280|8000|27840|128640"},
      {kLpbk, "smb_Undersize_pck_cnt", -1, "Label33"},
      {kLpbk, "smb_clear_cntrs", -1, "Clear "},
      {kCd, "ch_1_2_label", -1, "B"},
      {kCd, "txtTDRFail", -1, "Test Fail"},
      {kCd, "average", -1, "Averaging"},
  };
  for (const Row& row : rows) {
    QWidget* w = find(row.page, row.name, row.index);
    // find has already reported the missing control, so the row is skipped instead of
    // dereferencing null.
    if (!w) continue;
    EXPECT_EQ(caption_of(w), QString::fromLatin1(row.caption)) << kPageNames[row.page] << ": " << row.name;
  }
  // The help text is member 1 of the OLE1 array and must be a plain text box.
  auto* help = qobject_cast<QPlainTextEdit*>(find(kScripting, "OLE1", 1));
  ASSERT_NE(help, nullptr);
  // The design's document, line for line (blank lines left out).
  const QStringList design = {"Qx410  Script Commands for Smart bit interface:",
                              "Script words are divided by spaces.",
                              "Read DUT  (Result to output file):",
                              "rd <Register Address>",
                              "Write DUT:",
                              "wd <Register Address> <Register Data>",
                              "Delay time in msec:",
                              "Delay <Time>",
                              "Loop commands:",
                              "Loop <Loop count>",
                              "####",
                              "endloop",  // lower case: Endloop would not end a loop
                              "Comments:",
                              "// <Comment text>",
                              "Echo command:",
                              "echo <Text to write to output file>"};
  // SkipEmptyParts drops the blank lines, so only the non-empty lines and their order must match.
  EXPECT_EQ(help->toPlainText().split('\n', Qt::SkipEmptyParts), design);
  EXPECT_TRUE(help->isReadOnly());
}

TEST_F(AppPagesDesign, FramesCarryTheirCaptions) {
  // The tables are in Page order; each page's titles are compared as a set, so order does not
  // matter and a title used twice is counted once.
  const std::array<QSet<QString>, kPages> frames = {{
      {"Current link status", "Auto Negotiation Advertisement", "Partner abilities", "Power mode"},
      {"Link Behaviour", "Speed", "Duplex", "Cable", "MII / RMII", "Power Mode Select"},
      {"Script", "Output file"},
      {"Loopback Mode Select", "QX410 PRBS ", "SMART BIT", "SMB Packet Generator", "SMB Packet Monitor"},
      {"ALCD- Cable Length", "TDR"},
  }};
  for (int p = 0; p < kPages; ++p) {
    QSet<QString> titles;
    // findChildren searches recursively, so frames nested inside other frames count as well.
    for (QGroupBox* box : page(Page(p))->findChildren<QGroupBox*>()) titles.insert(box->title());
    EXPECT_EQ(titles, frames[size_t(p)]) << kPageNames[p];
  }
}

TEST_F(AppPagesDesign, StartStatesOfTheDesign) {
  // Returns false also when the control is missing or is not a button; in that case find's failure
  // report is the only sign of the problem.
  auto checked = [this](Page p, const char* group, int index) {
    auto* option = qobject_cast<QAbstractButton*>(find(p, group, index));
    return option && option->isChecked();
  };
  // Options set at start, and groups with none set.
  EXPECT_TRUE(checked(kSettings, "autoneg", 0));
  EXPECT_TRUE(checked(kSettings, "Speed", 0));
  EXPECT_TRUE(checked(kSettings, "Duplex", 0));
  EXPECT_TRUE(checked(kSettings, "cable_crossover", 2));
  EXPECT_FALSE(checked(kSettings, "cable_crossover", 0));
  // The MII_RMII group and the power-save group start with no option set.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(checked(kSettings, "MII_RMII", i)) << i;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(checked(kSettings, "power_save_modes", i)) << i;

  EXPECT_FALSE(find(kLpbk, "tx_enable")->isEnabled());
  EXPECT_EQ(qobject_cast<QLineEdit*>(find(kLpbk, "packet_len_qx410"))->maxLength(), 8);
  EXPECT_EQ(qobject_cast<QLineEdit*>(find(kLpbk, "ipg_qx410"))->maxLength(), 8);
  EXPECT_TRUE(qobject_cast<QLineEdit*>(find(kLpbk, "txtPrbsLock"))->isReadOnly());

  // Both columns of the TDR table are complete and read-only.
  for (const char* column : {"txtReflection", "txtImpedance"}) {
    // Each column has exactly ten rows, with indices 0 to 9, and every row starts empty.
    for (int i = 0; i < 10; ++i) {
      auto* box = qobject_cast<QLineEdit*>(find(kCd, column, i));
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->isReadOnly() && box->text().isEmpty()) << column << i;
    }
  }
  EXPECT_TRUE(qobject_cast<QLineEdit*>(find(kCd, "txtCableLen"))->isReadOnly());
  // The explanation is an ordinary multi-line box (so it is kept with the window).
  EXPECT_FALSE(qobject_cast<QPlainTextEdit*>(find(kCd, "TDR_explanation"))->isReadOnly());

  // Hidden from the start, and still hidden when the pages are shown.
  for (int p = 0; p < kPages; ++p) show_at_page_size(Page(p));
  EXPECT_FALSE(find(kLpbk, "txtPrbsLock")->isVisible());
  EXPECT_FALSE(find(kLpbk, "ipg_list")->isVisible());
  EXPECT_FALSE(find(kCd, "txtTDRFail")->isVisible());
  for (Page p : {kSummary, kSettings, kLpbk, kCd}) {
    // Each page except Scripting has exactly one device_select button, captioned " DUT " with its
    // blanks, and hidden.
    QList<QPushButton*> core = page(p)->findChildren<QPushButton*>("device_select");
    ASSERT_EQ(core.size(), 1) << kPageNames[p];
    EXPECT_EQ(core[0]->text(), " DUT ");
    EXPECT_FALSE(core[0]->isVisible()) << kPageNames[p];
  }
}

TEST_F(AppPagesDesign, ColoursOfTheDesign) {
  struct Row {
    Page page;
    const char* name;
    QPalette::ColorRole role;
    QColor colour;
  };
  const Row rows[] = {
      {kSummary, "link_summary", QPalette::Window, QColor(0xFF, 0xC0, 0x80)},
      {kSummary, "power_mode", QPalette::Window, QColor(0xFF, 0xC0, 0x80)},
      {kSummary, "phy_id", QPalette::Window, QColor(0xE0, 0xE0, 0xE0)},
      {kSettings, "update", QPalette::Button, QColor(0xC0, 0xC0, 0xFF)},
      {kSettings, "reset", QPalette::Button, QColor(0xFF, 0x80, 0x80)},
      {kScripting, "cmdRunScript", QPalette::Button, QColor(0xC0, 0xC0, 0xC0)},
      {kScripting, "cmdEditScript", QPalette::Button, QColor(0xE0, 0xE0, 0xE0)},
      // Light yellow text, &H00C0FFFF.
      {kScripting, "txtShell", QPalette::Text, QColor(0xFF, 0xFF, 0xC0)},
      {kLpbk, "smb_transmit", QPalette::Button, QColor(128, 255, 128)},
      {kLpbk, "txtPrbsLock", QPalette::Base, QColor(0xC0, 0xFF, 0xC0)},
  };
  // Rows are looked up without an index, so each name here must be a control of its own.
  for (const Row& row : rows) {
    // find records a missing control, and the loop then goes on to the next row.
    QWidget* w = find(row.page, row.name);
    if (!w) continue;
    EXPECT_EQ(w->palette().color(row.role), row.colour) << kPageNames[row.page] << ": " << row.name;
  }
}

TEST_F(AppPagesDesign, OptionButtonsOfOneFrameFormOneGroup) {
  auto option = [this](Page p, const char* group, int index) {
    // Returns null when the control is not a radio button.
    return qobject_cast<QRadioButton*>(find(p, group, index));
  };
  // A click on the round indicator.
  auto click = [&](Page p, const char* group, int index) {
    QRadioButton* b = option(p, group, index);
    // Clicks at x = 8, halfway down, on the round indicator rather than on the caption text.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
  };
  // The page must be shown so that the mouse click lands on real geometry.
  show_at_page_size(kSettings);
  click(kSettings, "Speed", 1);
  EXPECT_TRUE(option(kSettings, "Speed", 1)->isChecked());
  EXPECT_FALSE(option(kSettings, "Speed", 0)->isChecked());
  // The neighbouring groups keep their choice.
  EXPECT_TRUE(option(kSettings, "Duplex", 0)->isChecked());
  EXPECT_TRUE(option(kSettings, "autoneg", 0)->isChecked());
  EXPECT_TRUE(option(kSettings, "cable_crossover", 2)->isChecked());
  click(kSettings, "MII_RMII", 1);
  EXPECT_TRUE(option(kSettings, "MII_RMII", 1)->isChecked());
  // Choosing in MII_RMII leaves Speed's choice alone, so each frame forms its own exclusive group.
  EXPECT_TRUE(option(kSettings, "Speed", 1)->isChecked());

  show_at_page_size(kLpbk);
  click(kLpbk, "loopback_modes", 6);
  click(kLpbk, "loopback_modes", 4);
  int selected = 0;
  // Counts the checked options among all seven members; after two clicks, exactly one may remain
  // checked.
  for (int i = 0; i < 7; ++i) selected += option(kLpbk, "loopback_modes", i)->isChecked();
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(option(kLpbk, "loopback_modes", 4)->isChecked());
}

// Every page fits the main window's page area, and at that size no visible
// control overlaps another or is cut by its frame.  With PHYLAB_PAGE_SHOTS
// set to a folder, the pages are also saved there as pictures.
TEST_F(AppPagesDesign, PagesFitTheWindowWithoutOverlaps) {
  // An empty value, as when the variable is unset, turns off the saved pictures.
  const QString shots = qEnvironmentVariable("PHYLAB_PAGE_SHOTS");
  for (int p = 0; p < kPages; ++p) {
    QWidget* w = page(Page(p));
    // As the window's set-up leaves them.
    dynamic_cast<PageOperations*>(w)->initial_setup();
    const QSize needed = w->minimumSizeHint();
    EXPECT_LE(needed.width(), kPageArea.width()) << kPageNames[p];
    EXPECT_LE(needed.height(), kPageArea.height()) << kPageNames[p];
    show_at_page_size(Page(p));

    // The page and each of its frames are checked in turn, each against its own direct children
    // only.
    QList<QWidget*> containers{w};
    for (QGroupBox* frame : w->findChildren<QGroupBox*>()) containers << frame;
    for (QWidget* parent : containers) {
      QList<QWidget*> shown;
      for (QObject* child : parent->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        // Hidden children and separate windows, such as message boxes parented to the page, take
        // no part in the layout checks.
        if (!cw || !cw->isVisible() || cw->isWindow()) continue;
        // A child's geometry is in its parent's coordinates, so it must lie inside the parent's
        // rect.
        EXPECT_TRUE(parent->rect().contains(cw->geometry()))
            << kPageNames[p] << ": " << qPrintable(cw->objectName()) << " " << qPrintable(caption_of(cw))
            << " leaves its parent " << qPrintable(parent->objectName());
        if (auto* l = qobject_cast<QLabel*>(cw); l && !l->wordWrap()) {
          // A label without word wrap must be at least as wide as its size hint, or its text is
          // cut.
          EXPECT_GE(l->width(), l->sizeHint().width()) << kPageNames[p] << ": label " << qPrintable(l->text());
        }
        if (auto* b = qobject_cast<QPushButton*>(cw)) {
          // A push button needs the width of its text plus 8 pixels; other buttons need their
          // minimum size hint.
          EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8)
              << kPageNames[p] << ": " << qPrintable(b->text());
        } else if (auto* o = qobject_cast<QAbstractButton*>(cw)) {
          EXPECT_GE(o->width(), o->minimumSizeHint().width()) << kPageNames[p] << ": " << qPrintable(o->text());
        }
        shown << cw;
      }
      // The overlap check compares each pair of siblings once; controls in different frames are
      // compared only through their frames.
      for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
          EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
              << kPageNames[p] << ": " << qPrintable(caption_of(shown[i])) << " overlaps "
              << qPrintable(caption_of(shown[j]));
    }
    // The page is rendered to a PNG named after its kPageNames entry, e.g. "Cd.png".
    if (!shots.isEmpty()) w->grab().save(shots + "/" + kPageNames[p] + ".png");
  }
}

TEST_F(AppPagesDesign, FileNameBoxesShowTheirTextAsToolTip) {
  for (const char* name : {"txtScriptFile", "txtOutputFile"}) {
    auto* box = qobject_cast<QLineEdit*>(find(kScripting, name));
    ASSERT_NE(box, nullptr);
    // The tip follows text set from code as well as text typed below, and clearing the box comes
    // before typing so only the typed text remains.
    box->setText("/a/long/folder/name/script.txt");
    EXPECT_EQ(box->toolTip(), box->text()) << name;
    box->clear();
    QTest::keyClicks(box, "typed.txt");
    EXPECT_EQ(box->toolTip(), "typed.txt") << name;
  }
}

}  // namespace
}  // namespace phylab::app::testing
