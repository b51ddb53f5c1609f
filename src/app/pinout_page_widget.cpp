#include "app/pinout_page_widget.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/control_array.h"

namespace phylab::app {

namespace {

constexpr int kLabelGap = 3;  // between a button and its name
constexpr double kPinNamePoints = 12;
// The least the drawing is scaled to: its names stay readable.
constexpr double kLeastScale = 0.45;

QRect page_rect(const TwipsRect& r) {
  return QRect(twips_to_pixels(r.left), twips_to_pixels(r.top) - kTabStripPixels, twips_to_pixels(r.width),
               twips_to_pixels(r.height));
}

QFont pin_name_font() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(kPinNamePoints);
  font.setBold(true);
  font.setStyleHint(QFont::SansSerif);
  font.setStretch(QFont::SemiCondensed);
  return font;
}

// The label beside a pin's button, on the side away from the package,
// `length` long.
QRect label_rect(const PinInfo& pin, const QRect& button, int thickness, int length) {
  const QPoint c = button.center();
  switch (pin.edge) {
    case PinEdge::Bottom:
      return QRect(c.x() - thickness / 2, button.bottom() + 1 + kLabelGap, thickness, length);
    case PinEdge::Top:
      return QRect(c.x() - thickness / 2, button.top() - kLabelGap - length, thickness, length);
    case PinEdge::Right:
      return QRect(button.right() + 1 + kLabelGap, c.y() - thickness / 2, length, thickness);
    case PinEdge::Left:
      return QRect(button.left() - kLabelGap - length, c.y() - thickness / 2, length, thickness);
  }
  return {};
}

Qt::Alignment label_alignment(PinEdge edge) {
  // Names start next to their pin.  A vertical label reads upwards, so the
  // bottom row's names start at the top of their label and the top row's at
  // its bottom.
  switch (edge) {
    case PinEdge::Bottom: return Qt::AlignRight | Qt::AlignVCenter;
    case PinEdge::Top: return Qt::AlignLeft | Qt::AlignVCenter;
    case PinEdge::Right: return Qt::AlignLeft | Qt::AlignVCenter;
    case PinEdge::Left: return Qt::AlignRight | Qt::AlignVCenter;
  }
  return Qt::AlignLeft;
}

}  // namespace

RotatedLabel::RotatedLabel(const QString& text, int pin, bool vertical, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(text), pin_(pin), vertical_(vertical), alignment_(alignment) {
  setFont(pin_name_font());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString RotatedLabel::shown_text() const {
  // The number sits next to the pin: first where the text starts at the
  // pin, last where it ends there.
  const QString number = QString::number(pin_);
  return alignment_ & Qt::AlignLeft ? number + QStringLiteral("  ") + text_ : text_ + QStringLiteral("  ") + number;
}

void RotatedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(palette().color(QPalette::WindowText));
  const QString shown = shown_text();
  if (!vertical_) {
    painter.drawText(rect(), static_cast<int>(alignment_), shown);
    return;
  }
  // Turned a quarter to the left: the text's run is the widget's height.
  painter.translate(0, height());
  painter.rotate(-90);
  painter.drawText(QRect(0, 0, height(), width()), static_cast<int>(alignment_), shown);
}

PinoutCanvas::PinoutCanvas(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PinoutCanvas::freeze_design() {
  placed_.clear();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    placed_.push_back({child, child->geometry(), child->font().pointSizeF()});
  }
  const QRect drawn = childrenRect();
  design_size_ = drawn.isEmpty() ? QSize() : QSize(drawn.right() + 8, drawn.bottom() + 8);
  updateGeometry();
}

QSize PinoutCanvas::minimumSizeHint() const {
  return QSize(static_cast<int>(design_size_.width() * kLeastScale), static_cast<int>(design_size_.height() * kLeastScale));
}

void PinoutCanvas::resizeEvent(QResizeEvent*) {
  if (design_size_.isEmpty()) return;
  scale_ = std::max(kLeastScale, std::min(double(width()) / design_size_.width(),
                                          double(height()) / design_size_.height()));
  // Centred across, from the top down.
  const QPointF offset(std::max(0.0, (width() - design_size_.width() * scale_) / 2), 0);
  for (const Placed& p : placed_) {
    const QPointF at = QPointF(p.rect.topLeft()) * scale_ + offset;
    p.widget->setGeometry(qRound(at.x()), qRound(at.y()), std::max(1, qRound(p.rect.width() * scale_)),
                          std::max(1, qRound(p.rect.height() * scale_)));
    if (p.font_points > 0) {
      QFont font = p.widget->font();
      font.setPointSizeF(std::max(4.0, p.font_points * scale_));
      p.widget->setFont(font);
    }
  }
}

PackageDrawing::PackageDrawing(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void PackageDrawing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  // A moulded body with one chamfered corner at pin 1 (bottom left).
  QPainterPath outline;
  const qreal chamfer = 14;
  outline.moveTo(body.left() + chamfer, body.bottom());
  outline.lineTo(body.right(), body.bottom());
  outline.lineTo(body.right(), body.top());
  outline.lineTo(body.left(), body.top());
  outline.lineTo(body.left(), body.bottom() - chamfer);
  outline.closeSubpath();
  painter.setPen(QPen(QColor(20, 20, 20), 2));
  painter.setBrush(QColor(58, 58, 62));
  painter.drawPath(outline);
  // The exposed pad and the pin-1 dimple.
  painter.setPen(QPen(QColor(90, 90, 96), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(body.adjusted(22, 22, -22, -22));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(200, 200, 205));
  painter.drawEllipse(QPointF(body.left() + 24, body.bottom() - 24), 6, 6);
}

PinoutPageWidget::PinoutPageWidget(QWidget* parent) : QWidget(parent) {
  // The drawing keeps the places of the window's design on a canvas that
  // scales it to the page's room; the pin information below takes the
  // page's width.
  auto* root = new QVBoxLayout(this);
  canvas_ = new PinoutCanvas(this);
  canvas_->setObjectName(QStringLiteral("pinout_canvas"));
  root->addWidget(canvas_, 1);
  QWidget* canvas = canvas_;

  auto* image = new PackageDrawing(canvas);
  image->setObjectName(QStringLiteral("Image1"));
  image->setGeometry(page_rect(kPackageImageRect));

  QFont title_font(QStringLiteral("Arial"));
  title_font.setPointSize(18);
  title_font.setBold(true);
  title_font.setItalic(true);
  const QRect body = image->geometry();
  const QString titles[] = {QStringLiteral("QX410"), QStringLiteral("QX411")};
  for (int k = 0; k < 2; ++k) {
    auto* title = new QLabel(titles[k], canvas);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; background-color: black;"));
    title->setGeometry(body.center().x() - 60, body.center().y() - 44 + k * 52, 120, 36);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  const QFontMetrics names(pin_name_font());
  for (const PinInfo& pin : pin_table()) {
    const int i = pin.pin - 1;
    auto* button = new QPushButton(canvas);
    button->setObjectName(QStringLiteral("pin_descr"));
    set_control_index(button, i);
    button->setGeometry(page_rect(pin.button));
    button->setToolTip(QStringLiteral("%1  %2").arg(pin.pin).arg(QString::fromStdString(pin.label)));
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QPushButton::clicked, this, [this, i] { pin_clicked(i); });
    buttons_[static_cast<size_t>(i)] = button;

    auto* label = new RotatedLabel(QString::fromStdString(pin.label), pin.pin, pin.label_vertical(),
                                   label_alignment(pin.edge), canvas);
    label->setObjectName(QStringLiteral("RotateLabelVer21"));
    set_control_index(label, i);
    const int length = names.horizontalAdvance(label->shown_text()) * 11 / 10 + 6;
    label->setGeometry(label_rect(pin, button->geometry(), names.height(), length));
  }

  // The drawing starts 8 pixels from the canvas' corner: the design's empty
  // band above the top row's names and left of the left column's is left
  // out.
  const QPoint unused = canvas->childrenRect().topLeft() - QPoint(8, 8);
  for (QWidget* child : canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->move(child->pos() - unused);
  }
  canvas_->freeze_design();

  auto* frame = new QGroupBox(QStringLiteral("pin information"), this);
  frame->setFixedHeight(page_rect(kPinInformationFrameRect).height() + 30);
  auto* info = new QVBoxLayout(frame);
  pin_info_ = new QPlainTextEdit(frame);
  pin_info_->setObjectName(QStringLiteral("pin_info"));
  info->addWidget(pin_info_);
  root->addWidget(frame);
  pin_info_->setPlainText(QStringLiteral("select a pin for information"));
  show_colours();
}

QPushButton* PinoutPageWidget::pin_button(int i) const {
  return i >= 0 && i < kPinCount ? buttons_[static_cast<size_t>(i)] : nullptr;
}

void PinoutPageWidget::pin_clicked(int i) {
  const std::string description = selection_.click(i);
  show_colours();
  pin_info_->setPlainText(QString::fromStdString(description));
}

void PinoutPageWidget::show_colours() {
  // The marked pin red; the others keep the window system's face until the
  // first click, then turn white.
  const QColor others = selection_.clicked() ? QColor(Qt::white) : palette().color(QPalette::Base);
  for (int i = 0; i < kPinCount; ++i) {
    set_back_colour(buttons_[static_cast<size_t>(i)], i == selection_.marked_button() ? vb_colour(0x000000FF) : others);
  }
}

}  // namespace phylab::app
