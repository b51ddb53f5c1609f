// State of the register list's 544 nodes: check marks, the selected node
// and which register nodes are expanded.  Nodes are addressed by creation
// index (see register_map.h); the layout never changes.
//
// A bit node's mark is the bit's value.  A register node's mark is only the
// switch that expands or collapses it.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "registers/register_map.h"

namespace phylab {

class RegisterList {
 public:
  // Starts with every mark clear, nothing expanded and node 1 (register 0x00)
  // selected.
  RegisterList();

  bool checked(int index) const;
  void set_checked(int index, bool on);

  bool expanded(int index) const;
  void set_expanded(int index, bool on);

  // The selected node, or 0 for none.  One node at most is selected.
  int selected() const { return selected_; }
  void select(int index);
  // Deselects the selected node if it is a register node; a selected bit node
  // stays selected.
  void clear_register_selection();
  // Address of the selected register node, if a register node is selected.
  std::optional<int> selected_register() const;

  // The 16 marks of a register's bits joined into "1"/"0" text, bit 15 first;
  // empty for an address outside 0..31.
  std::string marks_text(int address) const;
  // Sets the 16 marks of a register from binary text, bit 15 first; a "1"
  // sets a mark, anything else clears it.
  void set_marks(int address, const std::string& text);

 private:
  std::array<bool, kRegisterNodeCount + 1> marks_{};
  std::array<bool, kRegisterNodeCount + 1> expanded_{};
  int selected_ = 1;
};

}  // namespace phylab
