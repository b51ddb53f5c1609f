// Page 2 of the main window, "Registers": the register list TreeView1 with a
// check box on every one of its 544 nodes, the direct register access fields
// and the four register buttons.  The page logic is RegistersPage; this
// widget binds its view to the controls and forwards the user's actions.
#pragma once

#include <QWidget>
#include <vector>

#include "app/page_interface.h"
#include "registers/registers_page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace phylab {
class Session;
}

namespace phylab::app {

class RegistersPageWidget final : public QWidget, public PageOperations {
  Q_OBJECT
 public:
  explicit RegistersPageWidget(Session& session, QWidget* parent = nullptr);
  // The same page over any register access (tests).
  RegistersPageWidget(RegisterAccess& access, RegisterImage& image, QWidget* parent = nullptr);

  // The page switch to the Registers tab: read all.
  void page_shown() override;

  RegistersPage& logic() { return page_; }
  QTreeWidget* tree() const { return tree_; }
  // Node by creation index 1..544; null outside.
  QTreeWidgetItem* node(int index) const;
  // Creation index of a node item, 0 for none.
  static int node_index(const QTreeWidgetItem* item);
  // The value column of a register node: what the last read found, in hex,
  // and the value its marks would write when they differ.
  static constexpr int kValueColumn = 1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void build_register_list();
  void bind();
  void on_item_changed(QTreeWidgetItem* item, int column);
  void on_item_expanded(QTreeWidgetItem* item, bool expanded);

  void show_values();

  RegisterImage& image_;
  RegistersPage page_;
  QTreeWidget* tree_ = nullptr;
  std::vector<QTreeWidgetItem*> nodes_;  // element i is node i; element 0 unused
  QLineEdit* address_ = nullptr;
  QLineEdit* data_ = nullptr;
  QLabel* notice_ = nullptr;
  QPushButton* read_all_ = nullptr;
  QPushButton* write_all_ = nullptr;
  QPushButton* read_one_ = nullptr;
  QPushButton* write_one_ = nullptr;
  bool binding_ = false;
};

}  // namespace phylab::app
