#include "app/registers_page_widget.h"

#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/control_array.h"
#include "session/session.h"

namespace phylab::app {

namespace {

constexpr int kIndexRole = Qt::UserRole + 1;  // creation index; Qt::UserRole holds the key

QPushButton* make_button(const QString& name, const QString& caption, QWidget* parent, const QRect& at) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(at);
  return button;
}

QLabel* make_label(const QString& caption, unsigned rgb, QWidget* parent, const QRect& at) {
  auto* label = new QLabel(caption, parent);
  label->setGeometry(at);
  set_back_colour(label, rgb_colour(rgb));
  return label;
}

void show_button(QPushButton* button, const RegisterButton& state) {
  const QColor colour = rgb_colour(state.colour);
  if (back_colour(button) != colour) set_back_colour(button, colour);
  button->setEnabled(state.enabled);
}

}  // namespace

RegistersPageWidget::RegistersPageWidget(Session& session, QWidget* parent)
    : RegistersPageWidget(session.register_access(), session.register_image(), parent) {}

RegistersPageWidget::RegistersPageWidget(RegisterAccess& access, RegisterImage& image, QWidget* parent)
    : QWidget(parent), page_(access, image) {
  build();
  build_register_list();
  page_.set_busy_listener([this] { bind(); });
  bind();
}

void RegistersPageWidget::build() {
  auto* direct = new QGroupBox(QStringLiteral("Direct Register Access"), this);
  direct->setGeometry(8, 6, 612, 100);
  make_label(QStringLiteral("Address [hex]:"), 0xFFC080, direct, QRect(12, 28, 96, 24));
  address_ = new QLineEdit(direct);
  address_->setObjectName(QStringLiteral("txtRegAddress"));
  address_->setMaxLength(static_cast<int>(kRegisterAddressMaxLength));
  address_->setGeometry(114, 28, 90, 24);
  make_label(QStringLiteral("Data [hex]:"), 0xFFC080, direct, QRect(12, 62, 96, 24));
  data_ = new QLineEdit(direct);
  data_->setObjectName(QStringLiteral("txtRegData"));
  data_->setGeometry(114, 62, 90, 24);
  data_->installEventFilter(this);
  read_one_ = make_button(QStringLiteral("read_from_reg"), QStringLiteral("Read register"), direct,
                          QRect(224, 26, 140, 28));
  write_one_ = make_button(QStringLiteral("write_to_specific_reg"), QStringLiteral("Write register"), direct,
                           QRect(224, 60, 140, 28));
  notice_ = new QLabel(direct);
  notice_->setObjectName(QStringLiteral("lblRegNotice"));
  notice_->setGeometry(378, 26, 224, 62);
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("color: #C00000;"));

  // The core button of the window's design; the main window's set-up hides it.
  auto* core = make_button(QStringLiteral("device_select"), QStringLiteral(" DUT "), this, QRect(548, 0, 64, 22));
  set_control_index(core, 2);
  set_back_colour(core, rgb_colour(0x008000));
  core->setEnabled(false);
  core->hide();

  auto* list = new QGroupBox(QStringLiteral("Register List"), this);
  list->setGeometry(8, 112, 612, 566);
  auto* hint = make_label(
      QStringLiteral("Double click Register name to expand. Checkmark register for Verbose Details."), 0xFFC0C0, list,
      QRect(12, 26, 588, 24));
  hint->setObjectName(QStringLiteral("Label3"));
  tree_ = new QTreeWidget(list);
  tree_->setObjectName(QStringLiteral("TreeView1"));
  tree_->setGeometry(12, 58, 420, 496);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setUniformRowHeights(true);
  read_all_ = make_button(QStringLiteral("read_all_registers"), QStringLiteral("Read all registers"), list,
                          QRect(444, 58, 156, 32));
  write_all_ = make_button(QStringLiteral("write_to_registers"), QStringLiteral("Write all registers"), list,
                           QRect(444, 98, 156, 32));

  connect(read_all_, &QPushButton::clicked, this, [this] {
    page_.read_all_click();
    bind();
  });
  connect(write_all_, &QPushButton::clicked, this, [this] {
    page_.write_all_click();
    bind();
  });
  connect(read_one_, &QPushButton::clicked, this, [this] {
    page_.read_one_click();
    bind();
  });
  connect(write_one_, &QPushButton::clicked, this, [this] {
    page_.write_one_click();
    bind();
  });
  connect(address_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (binding_) return;
    page_.set_address_text(text.toStdString());
  });
  connect(data_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!binding_) page_.set_data_text(text.toStdString());
  });
  connect(tree_, &QTreeWidget::itemChanged, this, &RegistersPageWidget::on_item_changed);
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    if (binding_) return;
    page_.node_clicked(node_index(item));
    bind();
  });
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { on_item_expanded(item, true); });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { on_item_expanded(item, false); });
}

void RegistersPageWidget::build_register_list() {
  const std::vector<RegisterNode>& map = register_nodes();
  nodes_.assign(map.size() + 1, nullptr);
  binding_ = true;
  for (const RegisterNode& n : map) {
    QTreeWidgetItem* item =
        n.parent == 0 ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(nodes_[static_cast<size_t>(n.parent)]);
    item->setText(0, QString::fromStdString(n.text));
    // Bit texts run wider than the tree; the tip shows all of it.
    item->setToolTip(0, QString::fromStdString(n.text));
    item->setData(0, Qt::UserRole, QString::fromStdString(n.key));
    item->setData(0, kIndexRole, n.index);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    nodes_[static_cast<size_t>(n.index)] = item;
  }
  binding_ = false;
}

QTreeWidgetItem* RegistersPageWidget::node(int index) const {
  if (index < 1 || index >= static_cast<int>(nodes_.size())) return nullptr;
  return nodes_[static_cast<size_t>(index)];
}

int RegistersPageWidget::node_index(const QTreeWidgetItem* item) {
  return item ? item->data(0, kIndexRole).toInt() : 0;
}

void RegistersPageWidget::page_shown() {
  page_.tab_shown();
  bind();
}

void RegistersPageWidget::bind() {
  const bool was_binding = binding_;
  binding_ = true;
  const RegistersView& view = page_.view();
  const QString address = QString::fromStdString(view.address_text);
  if (address_->text() != address) address_->setText(address);
  const QString data = QString::fromStdString(view.data_text);
  if (data_->text() != data) data_->setText(data);
  notice_->setText(QString::fromStdString(view.notice));
  show_button(read_all_, view.read_all);
  show_button(write_all_, view.write_all);
  show_button(read_one_, view.read_one);
  show_button(write_one_, view.write_one);

  const RegisterList& list = page_.list();
  for (int i = 1; i < static_cast<int>(nodes_.size()); ++i) {
    QTreeWidgetItem* item = nodes_[static_cast<size_t>(i)];
    const Qt::CheckState state = list.checked(i) ? Qt::Checked : Qt::Unchecked;
    if (item->checkState(0) != state) item->setCheckState(0, state);
    if (is_register_node(i) && item->isExpanded() != list.expanded(i)) item->setExpanded(list.expanded(i));
  }
  if (QTreeWidgetItem* selected = node(list.selected())) {
    if (tree_->currentItem() != selected || !selected->isSelected()) tree_->setCurrentItem(selected);
  } else {
    tree_->clearSelection();
  }
  binding_ = was_binding;
}

void RegistersPageWidget::on_item_changed(QTreeWidgetItem* item, int column) {
  if (binding_ || column != 0) return;
  const int index = node_index(item);
  const bool checked = item->checkState(0) == Qt::Checked;
  if (index == 0 || checked == page_.list().checked(index)) return;  // not a change of the mark
  page_.node_checked(index, checked);
  bind();
}

void RegistersPageWidget::on_item_expanded(QTreeWidgetItem* item, bool expanded) {
  if (binding_) return;
  page_.node_expanded(node_index(item), expanded);
}

bool RegistersPageWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == data_ && event->type() == QEvent::MouseButtonPress) {
    page_.data_field_clicked(isVisible());
    bind();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace phylab::app
