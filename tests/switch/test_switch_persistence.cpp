// Storing and loading the switch's properties through a property bag.
#include <QString>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include "switch/switch.h"

namespace {

using phylab::Switch;
using phylab::SwitchMemoryPropertyBag;

// Puts the control into a state far from the defaults.
void set_away_from_defaults(Switch& control) {
    // Every value differs from the defaults (style 0, off, pointer 0), so any property a read
    // leaves untouched shows up.
    control.setStyle(2);
    control.setIs_On(true);
    control.setMousePointer(11);
}

// A bag with none of the keys resets every property to its default and clears the widget's own
// cursor. It returns true and empties the error text. The error text starts non-empty to prove it
// gets written.
TEST(SwitchPersistence, BagWithoutTheKeysGivesDefaults) {
    QWidget form;
    Switch control(&form);
    set_away_from_defaults(control);
    const SwitchMemoryPropertyBag empty;
    QString error = "untouched";

    EXPECT_TRUE(control.read_properties(empty, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(control.Is_On());
    EXPECT_EQ(control.Style(), 0);
    EXPECT_EQ(control.MousePointer(), 0);
    EXPECT_FALSE(control.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(control.picture_name(), "ImgSwitch(0)");
    // 34 x 50 is the upright lever's 510 x 750 twips divided by 15.
    EXPECT_EQ(control.size(), QSize(34, 50));
}

TEST(SwitchPersistence, WrittenPropertiesLoadIntoAnotherControl) {
    Switch original;
    original.setStyle(1);
    original.setIs_On(true);
    original.setMousePointer(3);
    SwitchMemoryPropertyBag bag;
    // Only non-default values are written, each under its property name as a typed variant.
    original.write_properties(bag);
    EXPECT_EQ(bag.values().value("Is_On"), QVariant(true));
    EXPECT_EQ(bag.values().value("Style"), QVariant(1));
    EXPECT_EQ(bag.values().value("MousePointer"), QVariant(3));

    Switch copy;
    EXPECT_TRUE(copy.read_properties(bag));
    EXPECT_TRUE(copy.Is_On());
    EXPECT_EQ(copy.Style(), 1);
    EXPECT_EQ(copy.MousePointer(), 3);
    EXPECT_EQ(copy.cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(copy.picture_name(), "ImgSwitch(3)");

    // Defaults are not stored, so a fresh control leaves its bag empty.
    SwitchMemoryPropertyBag fresh_bag;
    // A temporary control holding only defaults writes nothing at all.
    Switch().write_properties(fresh_bag);
    EXPECT_TRUE(fresh_bag.values().isEmpty());
}

// Stored values may be text with surrounding blanks, "True" or "false" in any case, or "-1" for
// on. They may also be integers or doubles of other types, provided the value is whole and in
// range, so 2.0 is read as style 2. Negative styles such as -7 are accepted.
TEST(SwitchPersistence, ValuesStoredAsTextOrOtherNumbersAreRead) {
    struct StoredCase {
        const char* label;
        QVariant is_on;
        QVariant style;
        QVariant pointer;
        bool want_on;
        int want_style;
        int want_pointer;
    };
    const StoredCase cases[] = {
        {"text true", QString("True"), QString(" 2 "), QString("11"), true, 2, 11},
        {"text -1 and 0", QString("-1"), QString("0"), QString("0"), true, 0, 0},
        {"text false", QString("false"), QString("-7"), QString("99"), false, -7, 99},
        {"integers", QVariant(-1), QVariant(qint16(1)), QVariant(qlonglong(15)), true, 1, 15},
        {"integer zero", QVariant(0), QVariant(2.0), QVariant(uint(3)), false, 2, 3},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.label);
        SwitchMemoryPropertyBag bag;
        bag.set_value("Is_On", c.is_on);
        bag.set_value("Style", c.style);
        bag.set_value("MousePointer", c.pointer);
        Switch control;
        QString error;
        EXPECT_TRUE(control.read_properties(bag, &error)) << error.toStdString();
        EXPECT_EQ(control.Is_On(), c.want_on);
        EXPECT_EQ(control.Style(), c.want_style);
        EXPECT_EQ(control.MousePointer(), c.want_pointer);
    }
}

// Each case spoils one key. 70000 is past 16 bits, 1.5 is not whole, empty text is not a number,
// and 42 and -1 are not pointer codes. The read must return false and name the bad key in quotes
// on one line.
TEST(SwitchPersistence, UnusableStoredValueIsReportedAndLosesNothing) {
    struct BadCase {
        const char* key;
        QVariant value;
    };
    const BadCase cases[] = {
        {"Is_On", QString("maybe")},    {"Is_On", QVariant()},
        {"Style", QString("abc")},      {"Style", QVariant(70000)},
        {"Style", QVariant(1.5)},       {"Style", QString("")},
        {"MousePointer", QVariant(42)}, {"MousePointer", QString("-1")},
        {"MousePointer", QVariant(QSize(1, 1))},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.toString().toStdString());
        Switch control;
        set_away_from_defaults(control);
        // The good keys differ from both the control's state and the defaults.
        SwitchMemoryPropertyBag bag;
        bag.set_value("Is_On", false);
        bag.set_value("Style", 1);
        bag.set_value("MousePointer", 3);
        bag.set_value(c.key, c.value);

        QString error;
        EXPECT_FALSE(control.read_properties(bag, &error));
        EXPECT_TRUE(error.contains(QString("\"%1\"").arg(c.key))) << error.toStdString();
        EXPECT_EQ(error.count('\n'), 0) << "one line for the one bad key";

        const QString key = c.key;
        // The bad key keeps the control's own value (on, style 2, pointer 11), while the two good
        // keys take the bag's values (off, style 1, pointer 3).
        EXPECT_EQ(control.Is_On(), key == "Is_On");
        EXPECT_EQ(control.Style(), key == "Style" ? 2 : 1);
        EXPECT_EQ(control.MousePointer(), key == "MousePointer" ? 11 : 3);
        // Reading must not rewrite the bag, even for the value it refused.
        EXPECT_EQ(bag.values().value(c.key), c.value) << "the bag is left as it was";
    }
}

}  // namespace
