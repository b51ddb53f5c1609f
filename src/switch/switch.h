// The toggle-switch control: a two-state lever or battery picture that flips
// on every click and tells its host which way it went.
//
// The control keeps `Is_On` and `Style` itself; `MousePointer` lives on the
// widget's cursor.  A host that stores forms keeps the three properties through
// a SwitchPropertyBag; the Qt Designer plugin stores them as ordinary properties
// of the form.
#pragma once

#include <QColor>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdint>

#include "switch/switch_global.h"

class QMouseEvent;
class QPaintEvent;

namespace phylab {

// Where a host keeps the stored properties of a control.  A read of a key
// that was never written answers the default given by the caller.
class PHYLAB_SWITCH_EXPORT SwitchPropertyBag {
public:
    virtual ~SwitchPropertyBag();
    virtual QVariant read_property(const QString& name, const QVariant& default_value) const = 0;
    virtual void write_property(const QString& name, const QVariant& value,
                                const QVariant& default_value) = 0;
};

// A property bag held in memory.  A value equal to its default is not kept,
// so a bag of a control with default settings stays empty.
class PHYLAB_SWITCH_EXPORT SwitchMemoryPropertyBag : public SwitchPropertyBag {
public:
    QVariant read_property(const QString& name, const QVariant& default_value) const override;
    void write_property(const QString& name, const QVariant& value,
                        const QVariant& default_value) override;
    const QMap<QString, QVariant>& values() const { return values_; }
    void set_value(const QString& name, const QVariant& value) { values_[name] = value; }

private:
    QMap<QString, QVariant> values_;
};

class PHYLAB_SWITCH_EXPORT Switch : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("Is_On", "0 To start in off position\r\n1 To start in on position")
    Q_CLASSINFO("Style", "(0) For Horizonal (1) For Vertical\r\n(2) For Bat Style")
    Q_CLASSINFO("MousePointer",
                "Returns/sets the type of mouse pointer displayed when over part of an object.")
    Q_PROPERTY(bool Is_On READ Is_On WRITE setIs_On)
    // Both are 16-bit values; they travel as int so form designers can edit
    // them, and a setter refuses anything outside its range.
    Q_PROPERTY(int Style READ Style WRITE setStyle)
    Q_PROPERTY(int MousePointer READ MousePointer WRITE setMousePointer)

public:
    // Pointer numbers the control understands; 99 asks for a custom icon,
    // which this control has none of, so it shows the default arrow.
    enum : std::int16_t { kPointerDefault = 0, kPointerLast = 15, kPointerCustom = 99 };

    explicit Switch(QWidget* parent = nullptr);
    ~Switch() override;

    bool Is_On() const { return is_on_ == -1; }
    std::int16_t Style() const { return style_; }
    std::int16_t MousePointer() const;

    // Each setter answers false, and changes nothing, for a value outside the
    // property's range.
    bool setIs_On(bool New_Is_On);
    bool setStyle(int New_Style);
    using QWidget::setStyle;
    bool setMousePointer(int New_MousePointer);

    // Loads the three stored properties; a key missing from the bag takes its
    // default of 0.  A value that cannot be used leaves that property as it
    // was, the others still load, and the answer is false with the reason in
    // `error` (one line per bad key).
    bool read_properties(const SwitchPropertyBag& bag, QString* error = nullptr);
    void write_properties(SwitchPropertyBag& bag) const;

    // What is on screen: the picture's resource name ("ImgSwitch(0)" ...),
    // the picture with its see-through parts cleared, and the colour that is
    // see-through in it.  Both stay as they were for a style without a picture.
    QString picture_name() const { return picture_name_; }
    QPixmap picture() const { return picture_; }
    QColor mask_colour() const { return mask_colour_; }

    // A picture shipped with the control, by its name, with its see-through
    // parts cleared as the control shows it; a null pixmap for an unknown name.
    static QPixmap stock_picture(const QString& name);

    QSize sizeHint() const override;

public slots:
    // Flips the switch as a mouse click does.
    void click();

signals:
    void SwitchOn();
    void SwitchOff();
    // The host should store the named property again.
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void redraw();
    void apply_mouse_pointer(std::int16_t value);

    std::int16_t is_on_ = 0;  // -1 on, 0 off
    std::int16_t style_ = 0;
    std::int16_t mouse_pointer_ = kPointerDefault;
    bool pressed_ = false;
    QString picture_name_;
    QPixmap picture_;
    QColor mask_colour_;
};

}  // namespace phylab
