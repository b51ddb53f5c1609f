/*
 * Builds the Registers page's controls and keeps them in step with the RegistersPage logic. Each
 * user action is forwarded to the logic, and then bind() copies the logic's view back into the
 * fields, buttons, check marks, expansion and selection. The busy listener calls bind() as well.
 * While the widget writes to its own controls, binding_ is set so that the change signals those
 * writes raise are not forwarded back as user actions. Tree items are kept in nodes_ by creation
 * index, so the logic's node numbers map straight to items, and the value column is filled from
 * the RegisterImage.
 */
#include "app/registers_page_widget.h"

#include <QEvent>
#include <QGridLayout>
#include <QVBoxLayout>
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

// Kept apart from Qt::UserRole because that role already holds the node's key string.
constexpr int kIndexRole = Qt::UserRole + 1;  // creation index; Qt::UserRole holds the key

QPushButton* make_button(const QString& name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setMinimumSize(140, 28);
  return button;
}

QLabel* make_label(const QString& caption, unsigned rgb, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setMinimumHeight(24);
  set_back_colour(label, rgb_colour(rgb));
  return label;
}

// "0x796D" for a register's 16-character binary text; empty for none.
QString hex_of_bits(const std::string& bits) {
  if (bits.empty()) return QString();
  bool ok = false;
  // Parsed in base 2. Text that is not all 0s and 1s, or is too large for uint, gives ok false and
  // an empty result. Example: "0111100101101101" is 31085, shown as 0x796D; a value of 5 is padded
  // to "0x0005".
  const uint value = QString::fromStdString(bits).toUInt(&ok, 2);
  return ok ? QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'))
            : QString();
}

void show_button(QPushButton* button, const RegisterButton& state) {
  const QColor colour = rgb_colour(state.colour);
  // The colour is set only when it differs, so repeated binds leave an unchanged button alone.
  if (back_colour(button) != colour) set_back_colour(button, colour);
  button->setEnabled(state.enabled);
}

}  // namespace

RegistersPageWidget::RegistersPageWidget(Session& session, QWidget* parent)
    : RegistersPageWidget(session.register_access(), session.register_image(), parent) {}

// The order matters. Controls come first, then tree items, then the listener, and a first bind
// last, so the controls start out showing the logic's view.
RegistersPageWidget::RegistersPageWidget(RegisterAccess& access, RegisterImage& image, QWidget* parent)
    : QWidget(parent), image_(image), page_(access, image) {
  build();
  build_register_list();
  page_.set_busy_listener([this] { bind(); });
  bind();
}

void RegistersPageWidget::build() {
  auto* root = new QVBoxLayout(this);

  auto* direct = new QGroupBox(QStringLiteral("Direct Register Access"), this);
  auto* fields = new QGridLayout(direct);
  fields->addWidget(make_label(QStringLiteral("Address [hex]:"), 0xFFC080, direct), 0, 0);
  address_ = new QLineEdit(direct);
  address_->setObjectName(QStringLiteral("txtRegAddress"));
  address_->setMaxLength(static_cast<int>(kRegisterAddressMaxLength));
  address_->setMaximumWidth(110);
  fields->addWidget(address_, 0, 1);
  fields->addWidget(make_label(QStringLiteral("Data [hex]:"), 0xFFC080, direct), 1, 0);
  data_ = new QLineEdit(direct);
  data_->setObjectName(QStringLiteral("txtRegData"));
  data_->setMaximumWidth(110);
  // The filter sees mouse presses on the data field and reports them to the logic as
  // data_field_clicked.
  data_->installEventFilter(this);
  fields->addWidget(data_, 1, 1);
  read_one_ = make_button(QStringLiteral("read_from_reg"), QStringLiteral("Read register"), direct);
  write_one_ = make_button(QStringLiteral("write_to_specific_reg"), QStringLiteral("Write register"), direct);
  fields->addWidget(read_one_, 0, 2);
  fields->addWidget(write_one_, 1, 2);
  notice_ = new QLabel(direct);
  notice_->setObjectName(QStringLiteral("lblRegNotice"));
  notice_->setWordWrap(true);
  notice_->setMinimumWidth(200);
  notice_->setStyleSheet(QStringLiteral("color: #C00000;"));
  fields->addWidget(notice_, 0, 3, 2, 1);
  fields->setColumnStretch(3, 1);
  root->addWidget(direct);

  // The core button of the window's design; the main window's set-up hides it.
  auto* core = make_button(QStringLiteral("device_select"), QStringLiteral(" DUT "), this);
  set_control_index(core, 2);
  set_back_colour(core, rgb_colour(0x008000));
  core->setEnabled(false);
  core->hide();

  auto* list = new QGroupBox(QStringLiteral("Register List"), this);
  auto* grid = new QGridLayout(list);
  auto* hint = make_label(
      QStringLiteral("Double click Register name to expand. Checkmark register for Verbose Details."), 0xFFC0C0, list);
  hint->setObjectName(QStringLiteral("Label3"));
  hint->setWordWrap(true);
  grid->addWidget(hint, 0, 0, 1, 2);
  tree_ = new QTreeWidget(list);
  tree_->setObjectName(QStringLiteral("TreeView1"));
  tree_->setColumnCount(2);
  tree_->setHeaderLabels({QStringLiteral("Register"), QStringLiteral("Value")});
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(kValueColumn, QHeaderView::ResizeToContents);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setUniformRowHeights(true);
  tree_->setMinimumSize(320, 160);
  grid->addWidget(tree_, 1, 0, 2, 1);
  read_all_ = make_button(QStringLiteral("read_all_registers"), QStringLiteral("Read all registers"), list);
  write_all_ = make_button(QStringLiteral("write_to_registers"), QStringLiteral("Write all registers"), list);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(read_all_);
  buttons->addWidget(write_all_);
  buttons->addStretch(1);
  grid->addLayout(buttons, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(2, 1);
  root->addWidget(list, 1);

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
  // Here and in the data field below, text that bind itself writes is not passed back to the
  // logic.
  connect(address_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (binding_) return;
    page_.set_address_text(text.toStdString());
  });
  connect(data_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!binding_) page_.set_data_text(text.toStdString());
  });
  // itemChanged also fires for check states that bind or build_register_list set; on_item_changed
  // filters those out.
  connect(tree_, &QTreeWidget::itemChanged, this, &RegistersPageWidget::on_item_changed);
  // After the logic handles a click, bind brings the selection and marks to what the logic
  // decided.
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    if (binding_) return;
    page_.node_clicked(node_index(item));
    bind();
  });
  // Expansion is only reported, with no bind after it; the logic's expanded state simply takes the
  // user's change.
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { on_item_expanded(item, true); });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { on_item_expanded(item, false); });
}

void RegistersPageWidget::build_register_list() {
  const std::vector<RegisterNode>& map = register_nodes();
  // One element more than the map, so element i is node i and element 0 stays null.
  nodes_.assign(map.size() + 1, nullptr);
  // Set while the items are made, so the itemChanged raised by setCheckState is ignored.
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
  // Any index outside 1..size-1 gives null, including the 0 that node_index returns for no item.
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
  // Saved and restored rather than cleared, so a bind nested inside another does not drop the
  // outer one's flag.
  const bool was_binding = binding_;
  binding_ = true;
  const RegistersView& view = page_.view();
  const QString address = QString::fromStdString(view.address_text);
  // Each field is written only when it differs, so an unchanged field keeps its cursor.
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
    // The logic drives expansion only for register nodes; other nodes keep what the user did.
    if (is_register_node(i) && item->isExpanded() != list.expanded(i)) item->setExpanded(list.expanded(i));
  }
  // A selection of 0 or out of range maps to no item and clears the tree's selection.
  if (QTreeWidgetItem* selected = node(list.selected())) {
    // The current item is set again also when it is right but not shown as selected.
    if (tree_->currentItem() != selected || !selected->isSelected()) tree_->setCurrentItem(selected);
  } else {
    tree_->clearSelection();
  }
  show_values();
  binding_ = was_binding;
}

void RegistersPageWidget::show_values() {
  const RegisterList& list = page_.list();
  // Walks every direct register address; an address with no tree node is skipped.
  for (int address = 0; address < kDirectRegisterCount; ++address) {
    QTreeWidgetItem* item = node(register_node_index(address));
    if (!item) continue;
    QString text;
    if (image_.last_read_failed(address)) {
      text = QStringLiteral("read failed");
    } else {
      const std::string& read = image_.entry(address);
      text = hex_of_bits(read);
      // Boxes ticked or cleared since the read: the value Write all would write.
      const std::string marks = list.marks_text(address);
      // Example: read "0111100101101101" with the lowest bit's box cleared shows "0x796D, to write
      // 0x796C". Before any read, only the empty value shows.
      if (!read.empty() && marks != read) text += QStringLiteral(", to write ") + hex_of_bits(marks);
    }
    if (item->text(kValueColumn) != text) item->setText(kValueColumn, text);
  }
}

void RegistersPageWidget::on_item_changed(QTreeWidgetItem* item, int column) {
  // Only the check box column counts, and only outside bind.
  if (binding_ || column != 0) return;
  const int index = node_index(item);
  const bool checked = item->checkState(0) == Qt::Checked;
  // A state equal to the logic's, such as one raised by a text change, is dropped, so node_checked
  // sees only real changes.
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
    // The logic is told whether the page is visible at the moment of the press.
    page_.data_field_clicked(isVisible());
    bind();
  }
  // The press still goes on to the field; the filter never consumes it.
  return QWidget::eventFilter(watched, event);
}

}  // namespace phylab::app
