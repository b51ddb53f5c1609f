// The USB error window, the set-up window and the Pinout page.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "app/control_array.h"
#include "app/pinout_page_widget.h"
#include "app/qt_platform.h"
#include "app/serial_settings.h"
#include "app/setup_window.h"
#include "app/usb_error_window.h"
#include "app_fixture.h"
#include "session/sim_session.h"

using namespace phylab;
using namespace phylab::app;
using namespace phylab::app::testing;

// The window shows itself on the first error. After 31 errors only the newest 30 remain, and the
// last one is current.
TEST(AppUsbErrorWindow, KeepsTheNewest30LinesWithTheNewestSelected) {
  UsbErrorList errors;
  UsbErrorWindow window(errors);
  EXPECT_FALSE(window.isVisible());
  for (int i = 1; i <= 31; ++i) errors.add_usb_error("error " + std::to_string(i));
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(window.list()->count(), 30);
  EXPECT_EQ(window.list()->item(0)->text(), "error 2") << "the 31st line drops the first";
  EXPECT_EQ(window.list()->currentRow(), 29);
  EXPECT_EQ(window.list()->currentItem()->text(), "error 31");
}

// Closing from the title bar hides the window and empties its list but does not suppress later
// errors, even with the box ticked. Only the window's own close button reads the box.
TEST(AppUsbErrorWindow, OnlyTheCloseButtonReadsTheCheckBox) {
  UsbErrorList errors;
  UsbErrorWindow window(errors);
  errors.add_usb_error("Could't open USB");
  window.dont_show()->setChecked(true);
  window.close();  // the title-bar close
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(errors.usb_errors_suppressed());
  EXPECT_EQ(window.list()->count(), 0) << "unloading discards the list";

  errors.add_usb_error("again");
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.dont_show()->isChecked()) << "a new load starts with the box clear";
  ASSERT_EQ(window.list()->count(), 1);
  window.dont_show()->setChecked(true);
  QTest::mouseClick(window.close_button(), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(errors.usb_errors_suppressed());
  // Once errors are suppressed, a new one no longer opens the window.
  errors.add_usb_error("dropped");
  EXPECT_FALSE(window.isVisible());
}

namespace {
// Counts the pin buttons whose background is pure red.
int red_buttons(const PinoutPageWidget& page) {
  int red = 0;
  for (int i = 0; i < kPinCount; ++i) red += back_colour(page.pin_button(i)) == QColor(255, 0, 0) ? 1 : 0;
  return red;
}
}  // namespace

TEST(AppPinoutPage, ExactlyOneRedButtonAfterAnyClick) {
  PinoutPageWidget page;
  ASSERT_EQ(red_buttons(page), 1);
  EXPECT_EQ(back_colour(page.pin_button(1)), QColor(255, 0, 0)) << "pin 2 starts red";
  EXPECT_EQ(page.pin_info()->toPlainText(), "select a pin for information");
  // The sequence includes a click on the already red button and a repeated click on button 0, and
  // each must still leave exactly one red button.
  for (int button : {2, 1, 47, 0, 0, 23}) {
    QTest::mouseClick(page.pin_button(button), Qt::LeftButton);
    EXPECT_EQ(red_buttons(page), 1) << "after clicking button " << button;
    EXPECT_EQ(back_colour(page.pin_button(button)), QColor(255, 0, 0));
  }
  // Button index 1, pin 2, was red at the start and has lost the mark since.
  EXPECT_EQ(back_colour(page.pin_button(1)), QColor(255, 255, 255)) << "a button that lost the mark is white";
}

TEST(AppPinoutPage, DescriptionsOfPartnerPinsAndTheTrailingLineBreak) {
  PinoutPageWidget page;
  // Pin numbers start at 1 and button indexes at 0, hence pin - 1.
  auto text_of = [&](int pin) {
    QTest::mouseClick(page.pin_button(pin - 1), Qt::LeftButton);
    return page.pin_info()->toPlainText();
  };
  // Each pair of pins shares one description, so clicking either one shows the same text.
  for (auto [a, b] : {std::pair{15, 19}, {18, 37}, {32, 48}, {35, 47}}) {
    const QString first = text_of(a);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(text_of(b), first) << "pins " << a << " and " << b;
  }
  EXPECT_TRUE(text_of(28).endsWith('\n')) << "pin 28's description ends with an empty line";
  EXPECT_EQ(text_of(9), "JTAG Test Data Output");
  EXPECT_TRUE(text_of(1).contains("\nIn RMII, X1 reference clock")) << "lines are shown as lines";
}

// At any size the page gets, the drawing is scaled to fit it whole, and each
// name, with its pin's number, sits beside its pin.
TEST(AppPinoutPage, TheDrawingFitsThePageWithNamesAndNumbersBesideTheirPins) {
  PinoutPageWidget page;
  page.show();
  // Every label has the same object name and is told apart by its control index, pin - 1.
  const QList<RotatedLabel*> labels = page.findChildren<RotatedLabel*>("RotateLabelVer21");
  ASSERT_EQ(labels.size(), kPinCount);
  double last_scale = 0;
  // The sizes grow from one step to the next, so the scale may never fall.
  for (const QSize size : {QSize(700, 480), QSize(900, 640), QSize(1340, 700), QSize(1900, 1000)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    page.resize(size);
    // Activating the layout and processing events applies the new size before the canvas is
    // measured.
    page.layout()->activate();
    QApplication::processEvents();
    const QRect room = page.canvas()->rect();
    EXPECT_GE(page.canvas()->scale(), last_scale) << "a larger page draws larger";
    last_scale = page.canvas()->scale();
    EXPECT_TRUE(room.contains(page.canvas()->childrenRect())) << "scale " << page.canvas()->scale() << ", drawn at "
        << page.canvas()->childrenRect().x() << "," << page.canvas()->childrenRect().y() << " "
        << "drawn " << page.canvas()->childrenRect().width() << "x" << page.canvas()->childrenRect().height()
        << " in " << room.width() << "x" << room.height();
    for (const PinInfo& pin : pin_table()) {
      const RotatedLabel* label = nullptr;
      // Keeps the last label whose index matches, or null if none matches, which the ASSERT then
      // reports.
      for (const RotatedLabel* l : labels) {
        if (control_index(l) == pin.pin - 1) label = l;
      }
      ASSERT_TRUE(label) << "pin " << pin.pin;
      EXPECT_EQ(label->text().toStdString(), pin.label);
      EXPECT_TRUE(label->shown_text().contains(QString::number(pin.pin)) && label->shown_text().contains(label->text()))
          << label->shown_text().toStdString();
      EXPECT_EQ(label->vertical(), pin.edge == PinEdge::Bottom || pin.edge == PinEdge::Top);
      const QRect button = page.pin_button(pin.pin - 1)->geometry();
      const QRect beside = label->geometry();
      // along_row holds when the label spans the button's centre horizontally, and along_column
      // when it spans the centre vertically; a vertical label must lie along the row, any other
      // along the column.
      const bool along_row = beside.left() <= button.center().x() && button.center().x() <= beside.right();
      const bool along_column = beside.top() <= button.center().y() && button.center().y() <= beside.bottom();
      EXPECT_TRUE(pin.label_vertical() ? along_row : along_column) << "pin " << pin.pin;
      EXPECT_FALSE(beside.intersects(button)) << "pin " << pin.pin;
      // The whole name fits its label at the scale it is drawn.
      const QFontMetrics shown(label->font());
      // A vertical label's text runs along its height, so its height is the length it must fit in.
      EXPECT_LE(shown.horizontalAdvance(label->shown_text()), pin.label_vertical() ? beside.height() : beside.width())
          << "pin " << pin.pin;
    }
  }
}

class AppSetupWindow : public OfflineSessionTest {};

// A first start in an offline session, where no chassis library is loaded, so the update can only
// log its failure.
TEST_F(AppSetupWindow, FirstStartAndUpdateWithSlot3) {
  MemorySettingsStore store;
  SetupWindow window(*session_, store);
  EXPECT_EQ(window.ip_address_text()->text(), "");
  // Nothing chosen yet: the slot "update" takes, slot 4, is shown chosen.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(window.slot_option(i)->isChecked(), i == 3) << i;
  EXPECT_TRUE(window.slot_num()->isHidden());
  EXPECT_EQ(session_->fpga().LastChip, -1);

  int opened = 0;
  window.set_open_main_window([&] { ++opened; });
  window.show();
  QTest::keyClicks(window.ip_address_text(), "10.0.0.9");
  // On the option's caption: a click beside it does not reach the option.
  QTest::mouseClick(window.slot_option(2), Qt::LeftButton, {}, QPoint(10, window.slot_option(2)->height() / 2));
  QTest::mouseClick(window.update_button(), Qt::LeftButton);

  EXPECT_TRUE(session_->selections().smartbits_path);
  EXPECT_EQ(session_->selections().smartbits_slot, 3);
  EXPECT_EQ(window.slot_num()->text(), "2");
  EXPECT_FALSE(window.last_outcome().linked()) << "no chassis library: the failure is only logged";
  EXPECT_EQ(opened, 1) << "the main window opens whatever the set-up gave";
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(store.get("frmAllGlobal", "ip_address_Text", ""), "10.0.0.9");
  // Only the last member of the slot group is saved. Slot 3 was chosen, so slot 4's value is
  // False.
  EXPECT_EQ(store.get("frmAllGlobal", "slot_number", ""), "False") << "the group's last member, slot 4";
}

// Enter in the address box presses "update" (the default button), with the
// slot it shows; a slot other than 4 comes back unchosen, so slot 4 shows.
TEST_F(AppSetupWindow, EnterUpdatesWithTheSlotShown) {
  // Every case shows slot 4 chosen: the first start, a stored True, and a stored False, since
  // neither the first start nor a stored False chooses any option.
  struct Case {
    const char* stored;  // the group's saved value; nullptr: a first start
    int16_t slot;
  };
  for (const Case c : {Case{nullptr, 4}, Case{"True", 4}, Case{"False", 4}}) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    MemorySettingsStore store;
    if (c.stored) store.save("frmAllGlobal", "slot_number", c.stored);
    SetupWindow window(*session_, store);
    int opened = 0;
    window.set_open_main_window([&] { ++opened; });
    window.show();
    EXPECT_TRUE(window.update_button()->isDefault());
    EXPECT_EQ(window.update_button()->shortcut(), QKeySequence("Alt+U"));
    EXPECT_TRUE(window.slot_option(c.slot - 1)->isChecked());
    window.ip_address_text()->setFocus();
    // With the focus in the address box, Return presses the default update button.
    QTest::keyClick(window.ip_address_text(), Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(session_->selections().smartbits_slot, c.slot);
  }
  // Enter on a chosen option presses "update" too.
  MemorySettingsStore store;
  SetupWindow window(*session_, store);
  int opened = 0;
  window.set_open_main_window([&] { ++opened; });
  window.show();
  QTest::mouseClick(window.slot_option(1), Qt::LeftButton, {}, QPoint(10, window.slot_option(1)->height() / 2));
  // Key_Enter, unlike the Return key used above, is sent to the option chosen by the click.
  QTest::keyClick(window.slot_option(1), Qt::Key_Enter);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(session_->selections().smartbits_slot, 2);
}

TEST_F(AppSetupWindow, LastChipComesFromTheStore) {
  struct Case {
    const char* stored;
    int16_t last_chip;
  };
  // A stored number comes through as it is, while text that is not a number, or a number as large
  // as 99999, leaves LastChip at -1.
  for (const Case c : {Case{nullptr, -1}, Case{"0", 0}, Case{"7", 7}, Case{"chip", -1}, Case{"99999", -1}}) {
    MemorySettingsStore store;
    if (c.stored) store.save("frmAllGlobal", "LastChip", c.stored);
    SetupWindow window(*session_, store);
    EXPECT_EQ(session_->fpga().LastChip, c.last_chip) << (c.stored ? c.stored : "(none)");
  }
}

// A --sim run always works on its own bench's chassis, whatever an earlier
// run left in the store, and leaves the stored address alone.
TEST_F(AppSetupWindow, TheSimulatedChassisAddressWinsAndIsNotSaved) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: a first start
    const char* typed;   // nullptr: update with the offered address
    const char* saved;   // what the store holds after "update"
  };
  const Case cases[] = {
      {"first start", nullptr, nullptr, ""},
      {"an earlier bench's port", "127.0.0.1:40001", nullptr, "127.0.0.1:40001"},
      {"a real chassis", "10.1.1.1", nullptr, "10.1.1.1"},
      {"typed over the offer", "10.1.1.1", "10.2.2.2", "10.2.2.2"},
  };
  // The offered simulator address always replaces the stored one in the box. The update uses the
  // typed text if there is any, and the stored value changes only when something was typed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySettingsStore store;
    if (c.stored) store.save("frmAllGlobal", "ip_address_Text", c.stored);
    SetupWindow window(*session_, store);
    window.offer_chassis_address("127.0.0.1:40777");
    EXPECT_EQ(window.ip_address_text()->text().toStdString(), "127.0.0.1:40777");
    if (c.typed) window.ip_address_text()->setText(c.typed);
    window.update_smb_connection();
    EXPECT_EQ(session_->chassis_setup()->address, c.typed ? c.typed : "127.0.0.1:40777");
    // On a first start the store ends up holding an empty address, not the (none) default, so the
    // key is written with empty text.
    EXPECT_EQ(store.get("frmAllGlobal", "ip_address_Text", "(none)"), c.saved);
  }
}

// The bench file's benches in the set-up window: picking one with the keys
// fills the address and slot, points the board port at the bench's and loads
// its chassis library (not remembered: the bench names it), so "update" sets
// up the bench's chassis.  A refused file is shown with its line.
TEST_F(AppSetupWindow, ABenchOfTheBenchFileFillsTheSetUp) {
  std::string why;
  const std::unique_ptr<SimBench> sim = start_sim_bench(sim::BenchOptions{}, &why);
  ASSERT_TRUE(sim) << why;
  const int slot = sim::BenchOptions{}.chassis_slot;
  // Two benches: a spare with fixed values and the simulated bench with its real serial path,
  // chassis address, slot and library.
  const std::string file = folder_.write(
      "benches.ini", "[spare]\nport = /dev/null\nchassis = 10.0.0.9\nslot = 1\n"
                     "[sim]\nport = " + sim->bench->serial_path() + "\nchassis = " + sim->chassis_address +
                         "\nslot = " + std::to_string(slot) + "\nchassis_library = " + sim_library_path() +
                         "\ndescription = the simulated bench\n");
  // PutBack's destructor points the variable at a file that does not exist, even when an ASSERT
  // returns early, so later tests see no bench file.
  qputenv("PHYLAB_BENCH_FILE", QByteArray::fromStdString(file));
  struct PutBack {
    ~PutBack() { qputenv("PHYLAB_BENCH_FILE", "/nonexistent/phylab-test/benches.ini"); }
  } put_back;

  MemorySettingsStore store;
  SetupWindow window(*session_, store);
  window.show();
  ASSERT_TRUE(window.bench_frame()->isVisible());
  EXPECT_FALSE(window.library_frame()->isHidden());
  EXPECT_GE(window.bench_frame()->y(), window.library_frame()->y() + window.library_frame()->height());
  // The list holds one more entry than the file's two sections and sim is item 2, so one Down
  // reaches spare and a second reaches sim.
  ASSERT_EQ(window.bench_list()->count(), 3);
  EXPECT_EQ(window.bench_list()->itemText(2), "sim");

  window.bench_list()->setFocus();
  QTest::keyClick(window.bench_list(), Qt::Key_Down);
  EXPECT_EQ(window.ip_address_text()->text(), "10.0.0.9");
  EXPECT_TRUE(window.slot_option(0)->isChecked());
  EXPECT_EQ(session_->serial().port_name(), "/dev/null");
  QTest::keyClick(window.bench_list(), Qt::Key_Down);
  EXPECT_EQ(window.ip_address_text()->text().toStdString(), sim->chassis_address);
  EXPECT_TRUE(window.slot_option(slot - 1)->isChecked());
  EXPECT_EQ(session_->serial().port_name(), sim->bench->serial_path());
  EXPECT_TRUE(session_->library().loaded());
  EXPECT_TRUE(window.library_frame()->isHidden());
  EXPECT_TRUE(window.bench_notice()->text().contains("the simulated bench")) << window.bench_notice()->text().toStdString();
  // The library named by the bench is loaded but never remembered in the store.
  EXPECT_FALSE(store.contains("frmAllGlobal", "ChassisLibrary"));

  QTest::mouseClick(window.update_button(), Qt::LeftButton);
  EXPECT_TRUE(window.last_outcome().ready());
  EXPECT_EQ(session_->chassis_setup()->address, sim->chassis_address);
  // Ends the chassis link that the update made before the window below is built.
  session_->chassis().smb_unlink();

  folder_.write("benches.ini", "[a]\nport = /dev/x\nbaud = 9600\n");
  SetupWindow refused(*session_, store);
  EXPECT_FALSE(refused.bench_frame()->isHidden());
  EXPECT_FALSE(refused.bench_list()->isEnabled());
  EXPECT_EQ(refused.bench_notice()->text().toStdString(),
            file + ":3: unknown key 'baud' (keys: port, chassis, slot, chassis_library, description)");
}

// Without the chassis library the window says so and offers the two ways on:
// a library the user picks (loaded at once, remembered only when it loads)
// or the simulated bench.
TEST_F(AppSetupWindow, AMissingLibraryIsPickedAndRememberedOrTheBenchStarted) {
  MemorySettingsStore store;
  SetupWindow window(*session_, store);
  EXPECT_EQ(window.windowTitle(), "QX411 / QX40xL");
  EXPECT_FALSE(window.windowIcon().isNull());
  window.show();
  // Records the height the window would have without the library frame, for the check at the end.
  const int short_height = window.height() - window.library_frame()->height();
  ASSERT_TRUE(window.library_frame()->isVisible());
  EXPECT_TRUE(window.library_notice()->text().contains("no-such-library.so")) << window.library_notice()->text().toStdString();
  EXPECT_FALSE(window.library_notice()->toolTip().isEmpty()) << "the loader's reason";
  EXPECT_TRUE(window.choose_library_button()->isVisible());

  // A library that does not exist fails to load and returns a non-empty reason, which the notice
  // then shows.
  const QString refused = window.use_chassis_library(QString::fromStdString((folder_.path() / "nothing.so").string()));
  EXPECT_FALSE(refused.isEmpty());
  EXPECT_EQ(window.library_notice()->text(), refused);
  EXPECT_FALSE(store.contains("frmAllGlobal", "ChassisLibrary")) << "a library that did not load is not remembered";
  EXPECT_FALSE(session_->library().loaded());

  int starts = 0;
  // The callback counts its calls and reports failure, so the window must stay open and report
  // that failure.
  window.set_start_simulated_bench([&] {
    ++starts;
    return false;  // the bench could not start: the window stays and says so
  });
  QTest::mouseClick(window.simulated_bench_button(), Qt::LeftButton);
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.library_notice()->text().contains("could not be started"));

  const QString library = QString::fromStdString(sim_library_path());
  // An empty return means the library loaded. It is then stored, the frame hides, and the window
  // shrinks by the frame's room, with 20 pixels of slack.
  EXPECT_EQ(window.use_chassis_library(library), "");
  EXPECT_TRUE(session_->library().loaded());
  EXPECT_EQ(stored_chassis_library(store), library);
  EXPECT_FALSE(window.library_frame()->isVisible());
  EXPECT_LT(window.height(), short_height + 20) << "the window loses the frame's room";
  window.close();
}

// The window program without a display says so and exits with 1 (Qt alone
// would abort with a core dump).
TEST(AppStart, WithoutADisplayTheProgramSaysSoAndExits1) {
  struct Case {
    const char* name;
    const char* env;  // set before the program; DISPLAY and friends are unset first
    const char* said;
  };
  const Case cases[] = {
      {"no display variable", "", "no display"},
      {"no X server behind DISPLAY", "DISPLAY=:4242 ", "the window cannot be opened"},
  };
  for (const Case& c : cases) {
    // Runs the program through the shell with every display variable unset. Each case's env text
    // ends in a space to keep it apart from the quoted path, and 2>&1 plus the echo capture both
    // the messages and the exit status in one stream.
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + c.env + "'" +
                                PHYLAB_WINDOW_PROGRAM + "' 2>&1; echo \"exit=$?\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    EXPECT_NE(output.find(c.said), std::string::npos) << c.name << ": " << output;
    EXPECT_NE(output.find("phylab-cli"), std::string::npos) << c.name << ": names the way without a window";
    EXPECT_NE(output.find("exit=1\n"), std::string::npos) << c.name << ": " << output;
  }
}

TEST_F(AppSetupWindow, TheAddressBoxSaysAPortMayFollow) {
  MemorySettingsStore store;
  SetupWindow window(*session_, store);
  EXPECT_TRUE(window.ip_address_text()->placeholderText().contains("address:port"));
  EXPECT_TRUE(window.ip_address_text()->toolTip().contains("address:port"));
  EXPECT_TRUE(window.ip_address_text()->toolTip().contains("16385"));
}

TEST(AppEventPump, WaitsLetWindowEventsRun) {
  SystemClock clock;
  // delay_ms with true runs queued window events while it waits, which is how the zero-delay timer
  // gets to fire.
  install_event_pump(clock);
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  delay_ms(clock, 20, true);
  EXPECT_TRUE(ran);
  // Nothing pending: the wait still ends, bounded by its own timer.
  delay_ms(clock, 5, true);
}

TEST(AppSerialSettings, ListsTheMachinesSerialDevices) {
  TempFolder dev;
  // Creates empty files in a temporary folder so the folder's listing can stand in for the
  // machine's serial devices.
  for (const char* name : {"ttyUSB10", "ttyS0", "ttyUSB2", "ttyACM0", "ttyUSB1", "tty0", "video0"}) {
    std::ofstream(dev.path() / name) << "";
  }
  const QString folder = QString::fromStdString(dev.path().string());
  // tty0 and video0 are left out. The USB devices come first in numeric order, so 10 sorts after
  // 2, followed by the ACM and then the S devices.
  const QStringList expected{folder + "/ttyUSB1", folder + "/ttyUSB2", folder + "/ttyUSB10", folder + "/ttyACM0",
                             folder + "/ttyS0"};
  EXPECT_EQ(serial_device_candidates(folder).join(' ').toStdString(), expected.join(' ').toStdString());
}

class AppSerialSettingsDialog : public OfflineSessionTest {};

TEST_F(AppSerialSettingsDialog, TheChosenPortIsKeptAndUsed) {
  MemorySettingsStore store;
  // The name box starts with the session's current port.
  SerialSettingsDialog dialog(session_->serial(), store);
  EXPECT_EQ(dialog.port_name()->text().toStdString(), session_->serial().port_name());

  // A name made only of spaces counts as empty: the dialog neither closes as accepted nor stores
  // anything.
  dialog.port_name()->setText("  ");
  dialog.accept();
  EXPECT_EQ(stored_serial_port(store), "") << "an empty name is refused";
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  dialog.port_name()->setText("/dev/ttyUSB7");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(stored_serial_port(store), "/dev/ttyUSB7");
  EXPECT_EQ(session_->serial().port_name(), "/dev/ttyUSB7");
}

// The list's first row becomes current when the list gets the focus; that
// must not replace a device in use that the list does not hold.
TEST_F(AppSerialSettingsDialog, ConfirmingKeepsTheDeviceInUseUnlessAnotherIsPicked) {
  TempFolder dev;
  for (const char* name : {"ttyUSB0", "ttyUSB1"}) std::ofstream(dev.path() / name) << "";
  const QString folder = QString::fromStdString(dev.path().string());
  // The three ports in use are one absent from the list, a pseudo-terminal, and ttyUSB1, which the
  // list does hold; in none of them may the list's first row replace the port.
  for (const std::string& in_use : {std::string("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"),
                                   std::string("/dev/pts/7"), (dev.path() / "ttyUSB1").string()}) {
    SCOPED_TRACE(in_use);
    session_->serial().set_port_name(in_use);
    MemorySettingsStore store;
    SerialSettingsDialog dialog(session_->serial(), store, nullptr, folder);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.devices()->setFocus();
    // The short wait lets the focus change reach the list and make a row current.
    QTest::qWait(10);
    ASSERT_TRUE(dialog.devices()->currentItem()) << "the list made a row current";
    EXPECT_EQ(dialog.port_name()->text().toStdString(), in_use);

    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(session_->serial().port_name(), in_use);
    // Confirming an unchanged port applies it and leaves the store untouched.
    EXPECT_EQ(stored_serial_port(store).toStdString(), "") << "nothing changed, nothing stored";
  }

  // A device picked with the mouse is the new port, used and stored.
  MemorySettingsStore store;
  SerialSettingsDialog dialog(session_->serial(), store, nullptr, folder);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QListWidgetItem* first = dialog.devices()->item(0);
  // A real click at the centre of the first row's rectangle picks ttyUSB0, which OK then applies
  // and stores.
  QTest::mouseClick(dialog.devices()->viewport(), Qt::LeftButton, {},
                    dialog.devices()->visualItemRect(first).center());
  EXPECT_EQ(dialog.port_name()->text().toStdString(), (dev.path() / "ttyUSB0").string());
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(session_->serial().port_name(), (dev.path() / "ttyUSB0").string());
  EXPECT_EQ(stored_serial_port(store).toStdString(), (dev.path() / "ttyUSB0").string());
}
