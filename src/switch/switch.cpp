// The toggle-switch control: picture table, redraw, clicks and stored properties.
#include "switch/switch.h"

#include <QBitmap>
#include <QCursor>
#include <QImage>
#include <QMetaType>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace phylab {

namespace {

// Picture sizes are given in twips; at 15 per pixel, an upright lever of 510 by 750 twips is 34 by
// 50 pixels.
constexpr int kTwipsPerPixel = 15;

// One row per picture: which style and state show it, the control's size,
// and the colour that is see-through in it (0x00BBGGRR).
struct PictureRow {
    std::int16_t style;
    bool on;
    int width_twips;
    int height_twips;
    const char* name;
    const char* resource;
    std::uint32_t mask_bgr;
};

// Searched in order by style and state (row_for) or by name (row_named); the first match wins.
constexpr PictureRow kPictures[] = {
    {0, true, 510, 750, "ImgSwitch(1)", ":/phylab/switch/ImgSwitch1.png", 0x00FFFF},
    {0, false, 510, 750, "ImgSwitch(0)", ":/phylab/switch/ImgSwitch0.png", 0x00FFFF},
    {1, true, 750, 510, "ImgSwitch(3)", ":/phylab/switch/ImgSwitch3.png", 0x00FFFF},
    {1, false, 750, 510, "ImgSwitch(2)", ":/phylab/switch/ImgSwitch2.png", 0x00FFFF},
    {2, true, 780, 960, "ImgBat_On", ":/phylab/switch/ImgBat_On.png", 0xFFFFFF},
    {2, false, 780, 960, "ImgBat_Off", ":/phylab/switch/ImgBat_Off.png", 0xFFFFFF},
};

// is_on uses -1 for on and 0 for off; any other value, or a style with no rows, gives null. For
// example, style 1 with -1 picks "ImgSwitch(3)".
const PictureRow* row_for(std::int16_t style, std::int16_t is_on) {
    for (const PictureRow& row : kPictures) {
        if (row.style == style && ((row.on && is_on == -1) || (!row.on && is_on == 0))) return &row;
    }
    return nullptr;
}

const PictureRow* row_named(const QString& name) {
    for (const PictureRow& row : kPictures) {
        if (name == QLatin1String(row.name)) return &row;
    }
    return nullptr;
}

// The low byte is red: 0x00FFFF unpacks to red 255, green 255, blue 0.
QColor bgr_colour(std::uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// The picture of `row` with every pixel of its mask colour cleared, and the
// mask itself (set pixels are the visible ones).
struct MaskedPicture {
    QPixmap pixmap;
    QBitmap mask;
};

std::optional<MaskedPicture> load_masked(const PictureRow& row) {
    // Converting to RGB32 first gives every picture one pixel format for the colour match; a
    // missing resource loads as a null image.
    const QImage image = QImage(QString::fromLatin1(row.resource)).convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    MaskedPicture result;
    result.pixmap = QPixmap::fromImage(image);
    result.mask = result.pixmap.createMaskFromColor(bgr_colour(row.mask_bgr), Qt::MaskInColor);
    result.pixmap.setMask(result.mask);
    return result;
}

// Classic pointer numbers and the cursor each one shows.  4 (an icon) has
// no counterpart here and shows the arrow.
constexpr Qt::CursorShape kPointerShapes[] = {
    Qt::ArrowCursor,      // 0 default
    Qt::ArrowCursor,      // 1 arrow
    Qt::CrossCursor,      // 2 cross
    Qt::IBeamCursor,      // 3 I-beam
    Qt::ArrowCursor,      // 4 icon
    Qt::SizeAllCursor,    // 5 size
    Qt::SizeBDiagCursor,  // 6 size NE SW
    Qt::SizeVerCursor,    // 7 size N S
    Qt::SizeFDiagCursor,  // 8 size NW SE
    Qt::SizeHorCursor,    // 9 size W E
    Qt::UpArrowCursor,    // 10 up arrow
    Qt::WaitCursor,       // 11 hourglass
    Qt::ForbiddenCursor,  // 12 no drop
    Qt::BusyCursor,       // 13 arrow and hourglass
    Qt::WhatsThisCursor,  // 14 arrow and question mark
    Qt::SizeAllCursor,    // 15 size all
};
// Keeps one shape for each pointer number from 0 to kPointerLast, so indexing with a valid number
// stays inside the table.
static_assert(std::size(kPointerShapes) == Switch::kPointerLast + 1);

// kPointerCustom is the only number allowed past kPointerLast; setMousePointer and read_properties
// refuse every other value.
bool valid_pointer(long long value) {
    return (value >= 0 && value <= Switch::kPointerLast) || value == Switch::kPointerCustom;
}

bool fits_int16(long long value) {
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

bool is_integral_type(int id) {
    switch (id) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char:
    case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool is_floating_type(int id) { return id == QMetaType::Double || id == QMetaType::Float; }

// Stored values may come back typed (from a bag in memory) or as text (from
// a file or a settings store); both forms are read.
std::optional<long long> stored_integer(const QVariant& value) {
    const int id = value.metaType().id();
    if (is_integral_type(id)) {
        bool ok = false;
        const long long n = value.toLongLong(&ok);
        if (ok) return n;
        return std::nullopt;
    }
    if (is_floating_type(id)) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return static_cast<long long>(d);
        return std::nullopt;
    }
    if (id == QMetaType::QString || id == QMetaType::QByteArray) {
        bool ok = false;
        const long long n = value.toString().trimmed().toLongLong(&ok, 10);
        if (ok) return n;
    }
    return std::nullopt;
}

// Tried in turn: a real bool, then the words true or false in any case, then a finite float
// (non-zero is true), then any integer stored_integer accepts. So the text "-1" is true, "0" is
// false and "yes" fails.
std::optional<bool> stored_boolean(const QVariant& value) {
    const int id = value.metaType().id();
    if (id == QMetaType::Bool) return value.toBool();
    if (id == QMetaType::QString || id == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    }
    if (is_floating_type(id)) {
        const double d = value.toDouble();
        if (std::isfinite(d)) return d != 0.0;
        return std::nullopt;
    }
    if (const auto n = stored_integer(value)) return *n != 0;
    return std::nullopt;
}

// Names a stored value for a message: quoted text, "(nothing)" for an empty variant, or its type
// name when it has no text form.
QString shown(const QVariant& value) {
    if (!value.isValid()) return QStringLiteral("(nothing)");
    const QString text = value.toString();
    if (text.isEmpty() && !value.canConvert<QString>())
        return QStringLiteral("(a value of type %1)").arg(QLatin1String(value.typeName()));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString bad_value(const char* key, const QVariant& value, const char* expected, const QString& kept) {
    // For the text "abc" stored as Style while the style is 0, this reads: Switch property
    // "Style": the stored value "abc" is not a whole number from -32768 to 32767; it stays 0.
    return QStringLiteral("Switch property \"%1\": the stored value %2 is not %3; it stays %4.")
        .arg(QLatin1String(key), shown(value), QLatin1String(expected), kept);
}

}  // namespace

SwitchPropertyBag::~SwitchPropertyBag() = default;

QVariant SwitchMemoryPropertyBag::read_property(const QString& name,
                                                const QVariant& default_value) const {
    const auto it = values_.constFind(name);
    return it == values_.constEnd() ? default_value : it.value();
}

// Writing a value equal to the default removes the entry, so the bag holds only values that
// differ, and a read with the same default gives the value back.
void SwitchMemoryPropertyBag::write_property(const QString& name, const QVariant& value,
                                             const QVariant& default_value) {
    if (value == default_value)
        values_.remove(name);
    else
        values_[name] = value;
}

// Draws the picture for the starting style and state at once, which also fixes the control's size.
Switch::Switch(QWidget* parent) : QWidget(parent) { redraw(); }

Switch::~Switch() = default;

std::int16_t Switch::MousePointer() const {
    // The cursor belongs to the widget, and a host may have changed it
    // directly; the answer follows what the widget shows.
    if (!testAttribute(Qt::WA_SetCursor))
        return mouse_pointer_ == kPointerCustom ? kPointerCustom : kPointerDefault;
    // Several numbers share a shape, so the stored number wins while its shape is still shown: 15
    // with the size-all cursor stays 15, not 5. A shape the host set directly maps to the lowest
    // number showing it, and an unknown shape maps to kPointerCustom.
    const Qt::CursorShape shape = cursor().shape();
    // kPointerCustom is looked up as the default, which keeps the index inside the table.
    const std::int16_t shown =
        mouse_pointer_ == kPointerCustom ? std::int16_t{kPointerDefault} : mouse_pointer_;
    if (kPointerShapes[shown] == shape) return mouse_pointer_;
    for (std::int16_t n = 0; n <= kPointerLast; ++n) {
        if (kPointerShapes[n] == shape) return n;
    }
    return kPointerCustom;
}

bool Switch::setIs_On(bool New_Is_On) {
    // Always succeeds; on is stored as -1 and off as 0, the two values row_for matches.
    is_on_ = New_Is_On ? -1 : 0;
    redraw();
    emit PropertyChanged(QStringLiteral("Is_On"));
    return true;
}

bool Switch::setStyle(int New_Style) {
    // A style outside the 16-bit range is refused and nothing changes; a style with no pictures is
    // kept but leaves the current picture shown.
    if (!fits_int16(New_Style)) return false;
    style_ = static_cast<std::int16_t>(New_Style);
    redraw();
    emit PropertyChanged(QStringLiteral("Style"));
    return true;
}

bool Switch::setMousePointer(int New_MousePointer) {
    if (!valid_pointer(New_MousePointer)) return false;
    apply_mouse_pointer(static_cast<std::int16_t>(New_MousePointer));
    emit PropertyChanged(QStringLiteral("MousePointer"));
    return true;
}

void Switch::apply_mouse_pointer(std::int16_t value) {
    // Default and custom both clear the widget's own cursor, so it shows the cursor its parent
    // shows.
    mouse_pointer_ = value;
    if (value == kPointerDefault || value == kPointerCustom)
        unsetCursor();
    else
        setCursor(kPointerShapes[value]);
}

// Each property is read on its own: a bad one keeps its current value and adds a line to the
// problems, while the others still apply. Values set here emit no PropertyChanged, and the picture
// is redrawn once at the end. error receives every problem joined by newlines, and is empty when
// all were good.
bool Switch::read_properties(const SwitchPropertyBag& bag, QString* error) {
    QStringList problems;

    const QVariant is_on = bag.read_property(QStringLiteral("Is_On"), false);
    if (const auto value = stored_boolean(is_on))
        is_on_ = *value ? -1 : 0;
    else
        problems << bad_value("Is_On", is_on, "True or False", Is_On() ? "True" : "False");

    const QVariant style = bag.read_property(QStringLiteral("Style"), 0);
    if (const auto value = stored_integer(style); value && fits_int16(*value))
        style_ = static_cast<std::int16_t>(*value);
    else
        problems << bad_value("Style", style, "a whole number from -32768 to 32767",
                              QString::number(style_));

    const QVariant pointer = bag.read_property(QStringLiteral("MousePointer"), 0);
    if (const auto value = stored_integer(pointer); value && valid_pointer(*value))
        apply_mouse_pointer(static_cast<std::int16_t>(*value));
    else
        problems << bad_value("MousePointer", pointer, "a mouse pointer number from 0 to 15 or 99",
                              QString::number(MousePointer()));

    redraw();
    if (error) *error = problems.join(QLatin1Char('\n'));
    return problems.isEmpty();
}

void Switch::write_properties(SwitchPropertyBag& bag) const {
    // The defaults match those read_properties uses, so a memory bag keeps only changed values.
    // MousePointer is taken from the getter, so a cursor a host set directly is what gets saved.
    bag.write_property(QStringLiteral("Is_On"), Is_On(), false);
    bag.write_property(QStringLiteral("Style"), int(style_), 0);
    bag.write_property(QStringLiteral("MousePointer"), int(MousePointer()), 0);
}

QPixmap Switch::stock_picture(const QString& name) {
    const PictureRow* row = row_named(name);
    if (!row) return {};
    const auto picture = load_masked(*row);
    return picture ? picture->pixmap : QPixmap();
}

// Reports the size redraw fixed, not a preferred size of its own.
QSize Switch::sizeHint() const { return size(); }

void Switch::click() {
    // Any state other than 0 counts as on, so the click turns it off.
    const bool turned_on = is_on_ == 0;
    is_on_ = turned_on ? -1 : 0;
    redraw();
    if (turned_on)
        emit SwitchOn();
    else
        emit SwitchOff();
}

void Switch::redraw() {
    const PictureRow* row = row_for(style_, is_on_);
    if (!row) return;  // a style without pictures keeps what is shown
    const auto picture = load_masked(*row);
    if (!picture) {
        qWarning("phylab::Switch: picture %s is missing from the library's resources", row->name);
        return;
    }
    // Style 2's 780 by 960 twips become 52 by 64 pixels; the size is fixed, so layouts can't
    // stretch the picture.
    setFixedSize(row->width_twips / kTwipsPerPixel, row->height_twips / kTwipsPerPixel);
    mask_colour_ = bgr_colour(row->mask_bgr);
    // The widget mask matches the picture's mask, so pixels in the see-through colour show what
    // lies beneath.
    setMask(picture->mask);
    picture_ = picture->pixmap;
    picture_name_ = QLatin1String(row->name);
    update();
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

void Switch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Switch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool was_pressed = pressed_;
        pressed_ = false;
        event->accept();
        // A click needs a left press on this control and a left release inside its rectangle;
        // releasing outside cancels it.
        if (was_pressed && rect().contains(event->position().toPoint())) click();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace phylab
