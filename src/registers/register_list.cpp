/*
 * Stores check marks and expansion flags in arrays indexed directly by node number, leaving slot 0
 * unused, plus one selected index. Each accessor ignores an index outside 1..544 or answers false
 * for it. marks_text and set_marks map a register's 16 bit nodes to binary text through
 * first_bit_node, so text position i is node first + i, which is bit 15 - i.
 */
#include "registers/register_list.h"

namespace phylab {

namespace {
bool valid(int index) { return index >= 1 && index <= kRegisterNodeCount; }
}  // namespace

RegisterList::RegisterList() = default;

bool RegisterList::checked(int index) const { return valid(index) && marks_[static_cast<size_t>(index)]; }

void RegisterList::set_checked(int index, bool on) {
  if (valid(index)) marks_[static_cast<size_t>(index)] = on;
}

bool RegisterList::expanded(int index) const { return valid(index) && expanded_[static_cast<size_t>(index)]; }

void RegisterList::set_expanded(int index, bool on) {
  // Only register nodes have children to show.
  if (is_register_node(index)) expanded_[static_cast<size_t>(index)] = on;
}

void RegisterList::select(int index) {
  // An invalid index, 0 included, is ignored, so clear_register_selection is the only way to reach
  // "no selection".
  if (valid(index)) selected_ = index;
}

void RegisterList::clear_register_selection() {
  if (is_register_node(selected_)) selected_ = 0;
}

std::optional<int> RegisterList::selected_register() const {
  if (is_register_node(selected_)) return register_of_node(selected_);
  return std::nullopt;
}

std::string RegisterList::marks_text(int address) const {
  const int first = first_bit_node(address);
  if (first == 0) return {};
  std::string text(kBitsPerRegister, '0');
  for (int i = 0; i < kBitsPerRegister; ++i) {
    // Example: address 1 gives first = 49, so node 49 (bit 15) fills text[0].
    if (marks_[static_cast<size_t>(first + i)]) text[static_cast<size_t>(i)] = '1';
  }
  return text;
}

void RegisterList::set_marks(int address, const std::string& text) {
  const int first = first_bit_node(address);
  if (first == 0) return;
  for (int i = 0; i < kBitsPerRegister; ++i) {
    // Text shorter than 16 characters clears the remaining marks, and characters past the 16th are
    // ignored.
    marks_[static_cast<size_t>(first + i)] = static_cast<size_t>(i) < text.size() && text[static_cast<size_t>(i)] == '1';
  }
}

}  // namespace phylab
