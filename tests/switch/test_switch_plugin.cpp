// The designer plugin: loaded the way Qt Designer loads it, and through the
// form loader that builds windows from .ui files.
#include <QFile>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTest>
#include <QUiLoader>
#include <QXmlStreamReader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "switch/switch.h"
#include "switch_test_support.h"

namespace {

using phylab::Switch;
using phylab::switch_test::ShowsPicture;

// Each test loads the library named by the SWITCH_PLUGIN_FILE macro and casts its root object to
// the Designer custom widget interface. An ASSERT failing in SetUp stops the test body from
// running with a null plugin_.
class SwitchDesignerPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        loader_.setFileName(SWITCH_PLUGIN_FILE);
        ASSERT_TRUE(loader_.load()) << loader_.errorString().toStdString();
        plugin_ = qobject_cast<QDesignerCustomWidgetInterface*>(loader_.instance());
        ASSERT_NE(plugin_, nullptr) << "the plugin does not offer the custom widget interface";
    }

    QPluginLoader loader_;
    // Points at the object returned by loader_.instance(), and is used only while the fixture
    // lives.
    QDesignerCustomWidgetInterface* plugin_ = nullptr;
};

// The properties a new instance gets from the plugin's default XML, as
// "name=<type>value".
std::map<QString, QString> new_instance_properties(const QString& xml, QString* widget_class) {
    std::map<QString, QString> properties;
    QXmlStreamReader reader(xml);
    QString property;
    bool in_widget = false;
    // Reads the XML as a stream. A widget start element records the class and marks the reader as
    // inside the widget. A property start element inside it records the name. The next start
    // element after that is the typed value, stored as "<type>text".
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"widget") {
            *widget_class = reader.attributes().value("class").toString();
            in_widget = true;
        } else if (in_widget && reader.isStartElement() && reader.name() == u"property") {
            property = reader.attributes().value("name").toString();
        } else if (!property.isEmpty() && reader.isStartElement()) {
            const QString type = reader.name().toString();
            // readElementText consumes everything up to the value's end element, so the loop
            // resumes after it. Clearing property makes the next start element be taken as a new
            // property.
            properties[property] = "<" + type + ">" + reader.readElementText();
            property.clear();
        } else if (reader.isEndElement() && reader.name() == u"widget") {
            in_widget = false;
        }
    }
    // EXPECT rather than ASSERT is used here, because fatal assertions can only be used in
    // functions returning void.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return properties;
}

TEST_F(SwitchDesignerPlugin, DescribesTheControlForTheDesigner) {
    EXPECT_EQ(plugin_->name(), "phylab::Switch");
    EXPECT_EQ(plugin_->includeFile(), "switch/switch.h");
    EXPECT_FALSE(plugin_->group().isEmpty());
    EXPECT_FALSE(plugin_->toolTip().isEmpty());
    EXPECT_FALSE(plugin_->whatsThis().isEmpty());
    EXPECT_FALSE(plugin_->icon().isNull());
    EXPECT_FALSE(plugin_->isContainer());

    QString widget_class;
    const auto properties = new_instance_properties(plugin_->domXml(), &widget_class);
    EXPECT_EQ(widget_class, plugin_->name());
    // The default XML sets only Is_On and Style, and MousePointer has no entry.
    EXPECT_EQ(properties, (std::map<QString, QString>{{"Is_On", "<bool>false"}, {"Style", "<number>0"}}));
}

// createWidget must return a Switch parented to the form that shows its pictures and reacts to
// clicks. One left click raises SwitchOn once and shows the lever-on picture.
TEST_F(SwitchDesignerPlugin, CreatesAWorkingSwitch) {
    QWidget form;
    QWidget* widget = plugin_->createWidget(&form);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parent(), &form);
    auto* control = qobject_cast<Switch*>(widget);
    ASSERT_NE(control, nullptr) << "created a " << widget->metaObject()->className();
    form.show();
    EXPECT_TRUE(ShowsPicture(*control, "ImgSwitch(0)"));

    QSignalSpy on(control, &Switch::SwitchOn);
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    EXPECT_EQ(on.count(), 1);
    EXPECT_TRUE(ShowsPicture(*control, "ImgSwitch(1)"));
}

TEST(SwitchFormLoader, BuildsSwitchesFromAUiFileWithTheirStoredProperties) {
    QUiLoader loader;
    // Clearing the default paths means availableWidgets lists only plugins found in
    // SWITCH_PLUGIN_DIR.
    loader.clearPluginPaths();
    loader.addPluginPath(SWITCH_PLUGIN_DIR);
    ASSERT_TRUE(loader.availableWidgets().contains("phylab::Switch"));

    QFile file(SWITCH_TEST_DATA "/switch_form.ui");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::unique_ptr<QWidget> form(loader.load(&file));
    ASSERT_NE(form, nullptr) << loader.errorString().toStdString();
    form->show();

    // Switch1 is stored as on, so loading applies Is_On and the picture follows it.
    auto* lever = form->findChild<Switch*>("Switch1");
    ASSERT_NE(lever, nullptr);
    EXPECT_TRUE(lever->Is_On());
    EXPECT_EQ(lever->picture_name(), "ImgSwitch(1)");
    EXPECT_TRUE(ShowsPicture(*lever, "ImgSwitch(1)"));

    // The form asks for 60 x 60, but the battery keeps its own size.
    auto* battery = form->findChild<Switch*>("Switch2");
    ASSERT_NE(battery, nullptr);
    EXPECT_FALSE(battery->Is_On());
    // 52 x 64 is the battery's 780 x 960 twips divided by 15.
    EXPECT_EQ(battery->size(), QSize(52, 64));
    EXPECT_EQ(battery->MousePointer(), 11);
    // Stored pointer 11 becomes the wait cursor, matching the mapping in the control tests.
    EXPECT_EQ(battery->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(ShowsPicture(*battery, "ImgBat_Off"));
}

}  // namespace
