// Saving and restoring a window's place and controls through the settings
// store, on a small window with one control of every kind (some of them on a
// page of a tab control, as the main window's are).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/form_state.h"
#include "app/control_array.h"

using namespace phylab::app;

namespace {

// A 300 by 200 fixed-size window named frmTest, holding one control of each kind the persistence
// code handles. Every control is created with the window or one of its descendants as parent, so
// the window deletes them all and the raw pointers stay valid exactly as long as the form does.
struct TestForm {
  QWidget window;
  QLineEdit* name;
  QLineEdit* locked;
  QCheckBox* check;
  QRadioButton* speed[2];
  QComboBox* list;
  QComboBox* free_text;
  QPushButton* device_select;
  QPushButton* other_button;
  QPlainTextEdit* notes;  // on a tab page

  TestForm() {
    window.setObjectName("frmTest");
    // The fixed size is why no Height or Width key is saved, and the centring checks use 300 and
    // 200.
    window.setFixedSize(300, 200);
    name = new QLineEdit(&window);
    name->setObjectName("txtName");
    locked = new QLineEdit(&window);
    locked->setObjectName("txtLocked");
    locked->setReadOnly(true);
    // The read-only box gets design text so the tests can show that a restore neither clears nor
    // overwrites it.
    locked->setText("design");
    check = new QCheckBox(&window);
    check->setObjectName("chkOption");
    auto* frame = new QGroupBox("Speed", &window);
    for (int i = 0; i < 2; ++i) {
      speed[i] = new QRadioButton(frame);
      // Both buttons share the object name Speed and differ only by control index, so they form
      // one option group that is saved under the single key Speed.
      speed[i]->setObjectName("Speed");
      set_control_index(speed[i], i);
    }
    list = new QComboBox(&window);
    list->setObjectName("cmbMode");
    list->addItems({"Continuous", "Single Burst", "Stop"});
    // The list starts at Stop, index 2: a first start must move it to index 0, while an unknown
    // stored value must leave Stop in place.
    list->setCurrentIndex(2);
    free_text = new QComboBox(&window);
    free_text->setObjectName("cmbFree");
    free_text->setEditable(true);
    // The caption has leading and trailing spaces, so the first-start test also shows that the
    // caption comes back unchanged, spaces included.
    device_select = new QPushButton(" DUT ", &window);
    device_select->setObjectName("device_select");
    other_button = new QPushButton("Run", &window);
    other_button->setObjectName("cmdRun");
    auto* tabs = new QTabWidget(&window);
    tabs->setObjectName("SSTab1");
    // The page is created without a parent; addTab reparents it into the tab widget, which is how
    // the notes box becomes a descendant of the window.
    auto* page = new QWidget;
    tabs->addTab(page, "page");
    notes = new QPlainTextEdit("design text", page);
    notes->setObjectName("txtNotes");
  }
};

QString key_of(const MemorySettingsStore& store, const char* key) { return store.get("frmTest", key, "<none>"); }

}  // namespace

// An empty store is a first start: whatever the controls held beforehand is cleared, except for
// the read-only box and the button caption.
TEST(AppPersistence, FirstStartOpensCentredWithEmptyControls) {
  MemorySettingsStore store;
  TestForm form;
  form.name->setText("design");
  form.check->setChecked(true);
  form.speed[1]->setChecked(true);
  // The false argument restores from the store; the later tests pass true to save into it.
  persist_form_state(&form.window, false, store);

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The window is centred on the primary screen: on a 1920 by 1080 screen at the origin this gives
  // x = (1920 - 300) / 2 = 810 and y = (1080 - 200) / 2 = 440.
  EXPECT_EQ(form.window.pos(), QPoint(screen.x() + (screen.width() - 300) / 2, screen.y() + (screen.height() - 200) / 2));
  EXPECT_EQ(form.name->text(), "");
  EXPECT_EQ(form.notes->toPlainText(), "") << "a text box on a tab page is restored too";
  EXPECT_EQ(form.locked->text(), "design") << "a locked text box keeps its design text";
  EXPECT_FALSE(form.check->isChecked());
  EXPECT_FALSE(form.speed[0]->isChecked());
  EXPECT_FALSE(form.speed[1]->isChecked()) << "no option of a group is selected on a first start";
  EXPECT_EQ(form.list->currentIndex(), 0) << "a drop-down list starts at its first entry";
  EXPECT_EQ(form.device_select->text(), " DUT ");
}

// Saves from one form, lets the scope destroy it, then restores into a fresh form built with its
// design values, so every restored value can only have come from the store.
TEST(AppPersistence, SavedStateComesBack) {
  MemorySettingsStore store;
  {
    TestForm form;
    form.window.move(40, 60);
    form.name->setText("192.168.1.20");
    form.locked->setText("shown only");
    form.check->setChecked(true);
    form.list->setCurrentIndex(1);
    form.free_text->setEditText("typed");
    form.notes->setPlainText("line 1\nline 2");
    persist_form_state(&form.window, true, store);
  }
  // There are 15 twips to a pixel here: x = 40 gives 600 and y = 60 gives 900.
  EXPECT_EQ(key_of(store, "Left"), "600");  // twips
  EXPECT_EQ(key_of(store, "Top"), "900");
  EXPECT_EQ(key_of(store, "Height"), "<none>") << "a fixed-size window keeps only its place";
  EXPECT_EQ(key_of(store, "txtLocked"), "<none>") << "locked text boxes are not saved";
  // A checked box is stored as 1; UnknownOrMalformedValuesLeaveControlsAlone relies on yes not
  // being a valid value.
  EXPECT_EQ(key_of(store, "chkOption"), "1");
  EXPECT_EQ(key_of(store, "cmdRun"), "<none>") << "only device_select buttons are saved";

  TestForm again;
  persist_form_state(&again.window, false, store);
  EXPECT_EQ(again.window.pos(), QPoint(40, 60));
  EXPECT_EQ(again.name->text(), "192.168.1.20");
  // The read-only box was changed before the save but was never stored, so the fresh form keeps
  // its design text.
  EXPECT_EQ(again.locked->text(), "design");
  EXPECT_TRUE(again.check->isChecked());
  EXPECT_EQ(again.list->currentText(), "Single Burst");
  EXPECT_EQ(again.free_text->currentText(), "typed");
  EXPECT_EQ(again.notes->toPlainText(), "line 1\nline 2");
}

// An option group keeps one key, the value of its last member: only a
// selected last member comes back selected.
TEST(AppPersistence, OptionGroupKeepsTheLastMembersValue) {
  struct Case {
    int selected;
    bool comes_back[2];
  };
  // Case one selects the last member, which saves its value as selected, so speed[1] comes back
  // selected. Case two selects speed[0]: the last member's value is unselected, so neither member
  // comes back.
  for (const Case c : {Case{1, {false, true}}, Case{0, {false, false}}}) {
    MemorySettingsStore store;
    {
      TestForm form;
      form.speed[c.selected]->setChecked(true);
      persist_form_state(&form.window, true, store);
    }
    TestForm again;
    again.speed[0]->setChecked(true);  // a member selected before the restore is cleared too
    persist_form_state(&again.window, false, store);
    EXPECT_EQ(again.speed[0]->isChecked(), c.comes_back[0]) << "selected at save: " << c.selected;
    EXPECT_EQ(again.speed[1]->isChecked(), c.comes_back[1]) << "selected at save: " << c.selected;
  }
}

// Each stored value is of the wrong kind for its control, and the states set before the restore
// must survive. The position falls back to the centred place instead of being parsed.
TEST(AppPersistence, UnknownOrMalformedValuesLeaveControlsAlone) {
  MemorySettingsStore store;
  store.save("frmTest", "cmbMode", "Triple Burst");
  store.save("frmTest", "chkOption", "yes");
  store.save("frmTest", "Speed", "maybe");
  store.save("frmTest", "Left", "far away");
  TestForm form;
  form.check->setChecked(true);
  form.speed[0]->setChecked(true);
  persist_form_state(&form.window, false, store);
  // Stop is the list's design selection from TestForm.
  EXPECT_EQ(form.list->currentText(), "Stop") << "a value not in the list keeps the selection";
  EXPECT_TRUE(form.check->isChecked());
  EXPECT_TRUE(form.speed[0]->isChecked());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(form.window.x(), screen.x() + (screen.width() - 300) / 2) << "a malformed place falls back to centred";
}

// A window closed minimised or maximised still saves every control and its
// normal place; a resizable one closed maximised opens maximised again, and
// its normal size comes back when it is restored.
TEST(AppPersistence, MinimisedOrMaximisedWindowSavesItsNormalPlaceAndControls) {
  // Runs on the fixed-size form and never shows it, so only the requested state differs between
  // the two passes.
  for (const Qt::WindowState state : {Qt::WindowMinimized, Qt::WindowMaximized}) {
    SCOPED_TRACE(state);
    MemorySettingsStore store;
    {
      TestForm form;
      form.window.move(40, 50);
      form.name->setText("kept");
      form.check->setChecked(true);
      form.window.setWindowState(state);
      persist_form_state(&form.window, true, store);
    }
    EXPECT_EQ(store.get("frmTest", "txtName", "(none)"), "kept");
    EXPECT_EQ(store.get("frmTest", "chkOption", "(none)"), "1");
    EXPECT_EQ(store.get("frmTest", "Left", "(none)"), "600");
    // 50 pixels times 15 gives 750 twips.
    EXPECT_EQ(store.get("frmTest", "Top", "(none)"), "750");
    EXPECT_FALSE(store.contains("frmTest", "Maximized")) << "a fixed-size window cannot be maximised";
  }

  // A resizable window must be shown before the platform applies the maximise, and the new size
  // arrives asynchronously, so the test waits up to 5 seconds for the size to change.
  MemorySettingsStore store;
  {
    QWidget window;
    window.setObjectName("frmSizable");
    window.resize(320, 240);
    window.move(30, 40);
    window.show();
    window.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() != QSize(320, 240); }, 5000));
    persist_form_state(&window, true, store);
  }
  // The saved size is the normal one, 320 by 240 pixels, not the maximised one: 320 times 15 is
  // 4800 and 240 times 15 is 3600.
  EXPECT_EQ(store.get("frmSizable", "Width", ""), "4800");
  EXPECT_EQ(store.get("frmSizable", "Height", ""), "3600");
  EXPECT_EQ(store.get("frmSizable", "Maximized", ""), "True");
  QWidget again;
  again.setObjectName("frmSizable");
  // The restore maximises the window before it is ever shown, and the assertion checks the
  // requested state.
  persist_form_state(&again, false, store);
  EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
  again.show();
  // Leaving the maximised state must bring back the normal size restored from Width and Height;
  // the failure message prints the size actually reached.
  again.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.size() == QSize(320, 240); }, 5000)) << again.width() << "x" << again.height();
  // Saving again from the normal state overwrites the earlier True.
  persist_form_state(&again, true, store);
  EXPECT_EQ(store.get("frmSizable", "Maximized", ""), "False");
}

// The window is never shown; saving and restoring the size alone works without a display round
// trip.
TEST(AppPersistence, ResizableWindowKeepsItsSize) {
  MemorySettingsStore store;
  QWidget window;
  window.setObjectName("frmSizable");
  window.resize(320, 240);
  persist_form_state(&window, true, store);
  EXPECT_EQ(store.get("frmSizable", "Width", ""), "4800");
  QWidget again;
  again.setObjectName("frmSizable");
  persist_form_state(&again, false, store);
  EXPECT_EQ(again.size(), QSize(320, 240));
}

// Writes through the adapter backed by the real user settings. The first store is destroyed before
// the second is made, so the values must survive the object that wrote them. A key with a slash,
// which QSettings treats as a group separator, must still read back.
TEST(AppPersistence, QSettingsAdapterKeepsTextBySectionAndKey) {
  const QString section = "frmAdapterTest";
  {
    QSettingsStore store;
    store.save(section, "txtName", "10.0.0.1");
    store.save(section, "odd/key", "slash");
  }
  QSettingsStore store;
  EXPECT_EQ(store.get(section, "txtName", "xxxx"), "10.0.0.1");
  EXPECT_EQ(store.get(section, "odd/key", "xxxx"), "slash");
  EXPECT_EQ(store.get(section, "missing", "xxxx"), "xxxx");
  EXPECT_EQ(store.get("main", "txtName", "xxxx"), "xxxx") << "sections are apart";
  // Removes the test's section from the native user-scope settings of organisation and application
  // phylab, so no run leaves data behind.
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "phylab", "phylab").remove(section);
}
