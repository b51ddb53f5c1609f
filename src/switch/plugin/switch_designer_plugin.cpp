/*
 * Describes the Switch control to Qt Designer. It supplies the metadata strings, an icon taken
 * from the control's stock pictures and a factory that creates a Switch. domXml gives a new
 * control its starting properties and the property editor's tool tips. The class name in name()
 * and domXml, and the header in includeFile() and domXml, are kept alike, because Designer ties
 * them together.
 */
#include "switch/plugin/switch_designer_plugin.h"

#include <QIcon>

#include "switch/switch.h"

namespace phylab {

SwitchDesignerPlugin::SwitchDesignerPlugin(QObject* parent) : QObject(parent) {}

QString SwitchDesignerPlugin::name() const { return QStringLiteral("phylab::Switch"); }

QString SwitchDesignerPlugin::group() const { return QStringLiteral("phylab"); }

QString SwitchDesignerPlugin::toolTip() const {
    return QStringLiteral("Toggle switch: a lever or a battery that flips on every click");
}

QString SwitchDesignerPlugin::whatsThis() const {
    return QStringLiteral(
        "A two-state switch drawn as a lever (Style 0 upright, 1 sideways) or a battery "
        "(Style 2). A click flips Is_On and raises SwitchOn or SwitchOff.");
}

QString SwitchDesignerPlugin::includeFile() const { return QStringLiteral("switch/switch.h"); }

QIcon SwitchDesignerPlugin::icon() const {
    // A missing picture resource gives a null pixmap, so the icon is empty.
    return QIcon(Switch::stock_picture(QStringLiteral("ImgSwitch(1)")));
}

bool SwitchDesignerPlugin::isContainer() const { return false; }

// When a parent is given, Qt deletes the widget along with it.
QWidget* SwitchDesignerPlugin::createWidget(QWidget* parent) { return new Switch(parent); }

bool SwitchDesignerPlugin::isInitialized() const { return initialized_; }

// Only records the call; the plugin needs nothing from the form editor.
void SwitchDesignerPlugin::initialize(QDesignerFormEditorInterface*) { initialized_ = true; }

// A new control starts off, as an upright lever.  The help texts of the
// properties show as their tool tips in the property editor.
QString SwitchDesignerPlugin::domXml() const {
    return QStringLiteral(R"(<ui language="c++">
 <widget class="phylab::Switch" name="Switch1">
  <property name="Is_On">
   <bool>false</bool>
  </property>
  <property name="Style">
   <number>0</number>
  </property>
 </widget>
 <customwidgets>
  <customwidget>
   <class>phylab::Switch</class>
   <extends>QWidget</extends>
   <header>switch/switch.h</header>
   <propertyspecifications>
    <tooltip name="Is_On">0 To start in off position
1 To start in on position</tooltip>
    <tooltip name="Style">(0) For Horizonal (1) For Vertical
(2) For Bat Style</tooltip>
    <tooltip name="MousePointer">Returns/sets the type of mouse pointer displayed when over part of an object.</tooltip>
   </propertyspecifications>
  </customwidget>
 </customwidgets>
</ui>
)");
}

}  // namespace phylab
