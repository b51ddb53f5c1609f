// The switch as a widget: pictures, sizes and see-through colours per style
// and state, clicks and their events, the property setters and the pointer.
#include <QCursor>
#include <QImage>
#include <QRegion>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "switch/switch.h"
#include "switch_test_support.h"

namespace {

using phylab::Switch;
using phylab::switch_test::ShowsPicture;

// Test sizes are written in twips and divided by this to get pixels, with integer division: 510 x
// 750 twips gives 34 x 50 pixels, and 780 x 960 gives 52 x 64.
constexpr int kTwipsPerPixel = 15;

// One row per style and state. It holds the values fed to setStyle and setIs_On, the expected size
// in twips, the name picture_name() must report, the shipped resource used to find mask pixels,
// and the colour that must become see-through.
struct PictureCase {
    const char* label;
    int style;
    bool on;
    int width_twips;
    int height_twips;
    const char* picture;
    const char* resource;  // the picture as shipped, before its mask
    QColor mask;
};

const QColor kYellow(255, 255, 0);  // 0x00FFFF as BBGGRR
const QColor kWhite(255, 255, 255);

// Styles 0 and 1 mask yellow and style 2 masks white. The sideways lever swaps the upright lever's
// width and height, so 510 x 750 becomes 750 x 510.
const PictureCase kPictureCases[] = {
    {"upright lever on", 0, true, 510, 750, "ImgSwitch(1)", ":/phylab/switch/ImgSwitch1.png", kYellow},
    {"upright lever off", 0, false, 510, 750, "ImgSwitch(0)", ":/phylab/switch/ImgSwitch0.png", kYellow},
    {"sideways lever on", 1, true, 750, 510, "ImgSwitch(3)", ":/phylab/switch/ImgSwitch3.png", kYellow},
    {"sideways lever off", 1, false, 750, 510, "ImgSwitch(2)", ":/phylab/switch/ImgSwitch2.png", kYellow},
    {"battery on", 2, true, 780, 960, "ImgBat_On", ":/phylab/switch/ImgBat_On.png", kWhite},
    {"battery off", 2, false, 780, 960, "ImgBat_Off", ":/phylab/switch/ImgBat_Off.png", kWhite},
};

// Defaults are checked with no setter called: style 0, off, pointer 0, 34 x 50 pixels and the
// lever-off picture.
TEST(SwitchControl, NewControlIsAnUprightLeverSwitchedOff) {
    Switch control;
    EXPECT_FALSE(control.Is_On());
    EXPECT_EQ(control.Style(), 0);
    EXPECT_EQ(control.MousePointer(), 0);
    EXPECT_EQ(control.size(), QSize(510 / kTwipsPerPixel, 750 / kTwipsPerPixel));
    EXPECT_EQ(control.picture_name(), "ImgSwitch(0)");
    EXPECT_TRUE(ShowsPicture(control, "ImgSwitch(0)"));
}

// A single control is reused across all rows, so each row also proves that moving from the
// previous row's style and state replaces the size, the picture and the mask.
TEST(SwitchControl, EachStyleAndStateShowsItsPictureAtItsSizeWithItsMaskColourSeeThrough) {
    Switch control;
    for (const PictureCase& c : kPictureCases) {
        SCOPED_TRACE(c.label);
        control.setStyle(c.style);
        control.setIs_On(c.on);
        ASSERT_EQ(control.picture_name(), c.picture);
        EXPECT_EQ(control.size(), QSize(c.width_twips / kTwipsPerPixel, c.height_twips / kTwipsPerPixel));
        // Equal minimum and maximum sizes mean a layout cannot stretch the control away from its
        // picture size.
        EXPECT_EQ(control.minimumSize(), control.maximumSize()) << "the control sizes itself";
        EXPECT_EQ(control.mask_colour(), c.mask);
        EXPECT_TRUE(ShowsPicture(control, c.picture));

        // Exactly the pixels of the mask colour are outside the control's
        // shape, and there are some (the picture's background).
        const QImage shipped = QImage(c.resource).convertToFormat(QImage::Format_ARGB32);
        // The mask is compared against the colour in the shipped file rather than against
        // picture(), because picture() has already had the mask colour made transparent.
        ASSERT_EQ(shipped.size(), control.size());
        const QRegion shape = control.mask();
        int see_through = 0;
        for (int y = 0; y < shipped.height(); ++y) {
            for (int x = 0; x < shipped.width(); ++x) {
                const bool mask_pixel = QColor(shipped.pixel(x, y)) == c.mask;
                see_through += mask_pixel;
                // Each pixel is checked both ways. A mask-colour pixel must lie outside the
                // widget's shape and be fully transparent in picture(). Any other pixel must lie
                // inside the shape and keep some alpha.
                ASSERT_EQ(shape.contains(QPoint(x, y)), !mask_pixel) << "at " << x << "," << y;
                ASSERT_EQ(qAlpha(control.picture().toImage().pixel(x, y)) == 0, mask_pixel);
            }
        }
        // Requiring at least one see-through pixel but not all of them rules out an empty mask and
        // one that hides the whole control.
        EXPECT_GT(see_through, 0);
        EXPECT_LT(see_through, shipped.width() * shipped.height());
    }
}

// Styles 3, -1 and the two 16-bit limits have no pictures, yet setStyle accepts and stores them.
// Compare 32768, which is refused in the setter test. A fresh control per style starts each round
// from battery-on at 52 x 64.
TEST(SwitchControl, StyleWithoutPicturesKeepsThePreviousSizeAndPicture) {
    for (const int style : {3, -1, 32767, -32768}) {
        SCOPED_TRACE(style);
        Switch control;
        control.setStyle(2);
        control.setIs_On(true);
        ASSERT_TRUE(control.setStyle(style));
        EXPECT_EQ(control.Style(), style);
        EXPECT_EQ(control.picture_name(), "ImgBat_On");
        EXPECT_EQ(control.size(), QSize(52, 64));
        EXPECT_TRUE(ShowsPicture(control, "ImgBat_On"));

        // Flipping the state has nothing new to show either ...
        control.setIs_On(false);
        // Turning the control off under a style without pictures still reports the battery-on
        // picture.
        EXPECT_EQ(control.picture_name(), "ImgBat_On");
        // ... until the style has pictures again.
        control.setStyle(1);
        // Style 1 while off is the sideways lever-off picture, at 750/15 x 510/15 = 50 x 34.
        EXPECT_EQ(control.picture_name(), "ImgSwitch(2)");
        EXPECT_EQ(control.size(), QSize(50, 34));
    }
}

// The handlers read picture_name() while the signal is being delivered. The recorded text
// therefore shows that the picture was swapped before SwitchOn or SwitchOff was emitted.
TEST(SwitchControl, TwoClicksRaiseSwitchOnThenSwitchOffAfterThePictureChanges) {
    for (const int style : {0, 1, 2}) {
        SCOPED_TRACE(style);
        Switch control;
        control.setStyle(style);
        control.show();
        std::vector<std::string> events;
        QObject::connect(&control, &Switch::SwitchOn, [&] {
            events.push_back("SwitchOn " + control.picture_name().toStdString());
        });
        QObject::connect(&control, &Switch::SwitchOff, [&] {
            events.push_back("SwitchOff " + control.picture_name().toStdString());
        });
        const QPoint centre = control.rect().center();

        QTest::mouseClick(&control, Qt::LeftButton, {}, centre);
        EXPECT_TRUE(control.Is_On());
        QTest::mouseClick(&control, Qt::LeftButton, {}, centre);
        EXPECT_FALSE(control.Is_On());

        // Both arrays are indexed by style, so their order must follow the loop's 0, 1, 2.
        const char* on_picture[] = {"ImgSwitch(1)", "ImgSwitch(3)", "ImgBat_On"};
        const char* off_picture[] = {"ImgSwitch(0)", "ImgSwitch(2)", "ImgBat_Off"};
        EXPECT_EQ(events, (std::vector<std::string>{std::string("SwitchOn ") + on_picture[style],
                                                     std::string("SwitchOff ") + off_picture[style]}));
    }
}

// A right click, a left press released outside the control, and a release with no press before it
// must leave the control off, unsignalled and showing the lever-off picture.
TEST(SwitchControl, OnlyALeftClickCompletedOverTheControlFlipsIt) {
    Switch control;
    control.show();
    QSignalSpy on(&control, &Switch::SwitchOn);
    QSignalSpy off(&control, &Switch::SwitchOff);
    const QPoint centre = control.rect().center();

    QTest::mouseClick(&control, Qt::RightButton, {}, centre);
    QTest::mousePress(&control, Qt::LeftButton, {}, centre);
    // The release lands 20 pixels past the right edge, at the centre's height.
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(control.width() + 20, centre.y()));
    QTest::mouseRelease(&control, Qt::LeftButton, {}, centre);  // no press before it

    EXPECT_FALSE(control.Is_On());
    EXPECT_EQ(on.count() + off.count(), 0);
    EXPECT_EQ(control.picture_name(), "ImgSwitch(0)");
}

// Each accepted setter returns true and emits PropertyChanged once, with the property's name as
// the first argument, in call order.
TEST(SwitchControl, SettersMarkThePropertyChangedAndRefuseValuesOutOfRange) {
    Switch control;
    QSignalSpy changed(&control, &Switch::PropertyChanged);

    EXPECT_TRUE(control.setIs_On(true));
    EXPECT_TRUE(control.setStyle(1));
    EXPECT_TRUE(control.setMousePointer(11));
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(0).at(0).toString(), "Is_On");
    EXPECT_EQ(changed.at(1).at(0).toString(), "Style");
    EXPECT_EQ(changed.at(2).at(0).toString(), "MousePointer");
    EXPECT_EQ(control.picture_name(), "ImgSwitch(3)");

    changed.clear();
    // Style is limited to the signed 16-bit range, and these two values lie one step outside it on
    // each side.
    EXPECT_FALSE(control.setStyle(32768));
    EXPECT_FALSE(control.setStyle(-32769));
    // -1 and 16 lie just outside 0 to 15, while 98 and 100 sit next to the accepted 99.
    for (const int pointer : {-1, 16, 98, 100, 40000}) {
        SCOPED_TRACE(pointer);
        EXPECT_FALSE(control.setMousePointer(pointer));
    }
    // Form loaders set properties by name; the same limits hold there.
    control.setProperty("Style", 70000);
    control.setProperty("MousePointer", 50);
    EXPECT_EQ(control.Style(), 1);
    EXPECT_EQ(control.MousePointer(), 11);
    EXPECT_EQ(changed.count(), 0);

    // Style 2 while off gives the battery-off picture, which shows that setting by name also
    // updates the picture.
    control.setProperty("Style", 2);
    control.setProperty("Is_On", false);
    EXPECT_EQ(control.picture_name(), "ImgBat_Off");
}

// cursor_set is false where the control must have no cursor of its own, so WA_SetCursor is clear.
// Pointer 0 and pointer 99 both end up that way.
TEST(SwitchControl, MousePointerIsTheWidgetCursor) {
    struct PointerCase {
        int pointer;
        bool cursor_set;
        Qt::CursorShape shape;
    };
    const PointerCase cases[] = {
        {0, false, Qt::ArrowCursor},        {1, true, Qt::ArrowCursor},
        {2, true, Qt::CrossCursor},         {3, true, Qt::IBeamCursor},
        {7, true, Qt::SizeVerCursor},       {9, true, Qt::SizeHorCursor},
        {11, true, Qt::WaitCursor},         {12, true, Qt::ForbiddenCursor},
        {13, true, Qt::BusyCursor},         {15, true, Qt::SizeAllCursor},
        {99, false, Qt::ArrowCursor},  // custom icon: none here, so the default
    };
    QWidget form;  // a control on a form, as hosts place it
    Switch control(&form);
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.pointer);
        ASSERT_TRUE(control.setMousePointer(c.pointer));
        EXPECT_EQ(control.testAttribute(Qt::WA_SetCursor), c.cursor_set);
        if (c.cursor_set) {
            EXPECT_EQ(control.cursor().shape(), c.shape);
        }
        EXPECT_EQ(control.MousePointer(), c.pointer);
    }

    // A host that sets the cursor itself reads back the matching number.
    ASSERT_TRUE(control.setMousePointer(3));
    control.setCursor(Qt::SizeFDiagCursor);
    EXPECT_EQ(control.MousePointer(), 8);
    control.setCursor(Qt::OpenHandCursor);
    EXPECT_EQ(control.MousePointer(), 99);
    control.unsetCursor();
    EXPECT_EQ(control.MousePointer(), 0);
}

}  // namespace
