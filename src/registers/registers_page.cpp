/*
 * Holds the Registers tab's state (text fields, button colours, edit count, notice) apart from any
 * widget, and drives reads and writes through RegisterAccess into the shared RegisterImage and the
 * register list's marks. Each click runs inside with_button, which disables its button, clears the
 * notice and the failed-read list, runs the operation and then appends a notice naming the reads
 * that failed. Direct registers are read into the list and shown from there, while other addresses
 * are read straight into the data field. data_typed_ records whether the data field came from the
 * user, so a failed read empties only a value an earlier read put there. Writes re-read the
 * registers in kRefreshAfterWrite, then refresh the fields from the selected register.
 */
#include "registers/registers_page.h"

#include <cctype>

#include "util/hex_text.h"
#include "util/strict_conversions.h"

namespace phylab {

namespace {

// Registers that a single write can change besides itself (status, paging,
// loopback and test registers), re-read after every write one.
constexpr int kRefreshAfterWrite[] = {0x00, 0x01, 0x04, 0x10, 0x11, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0x1F};

std::string value_text(uint16_t value) { return to_hex(value); }

// "0, 1f": the page's lower-case form of each address.
std::string address_list_text(const std::vector<int>& addresses) {
  std::string text;
  for (int a : addresses) {
    // The separator goes only between items, so a single address gives just its text, e.g. {31}
    // gives "1f".
    if (!text.empty()) text += ", ";
    text += register_address_text(a);
  }
  return text;
}

}  // namespace

std::string read_failure_notice(const std::vector<int>& addresses) {
  // Empty text for no addresses lets callers pass failed_reads_ unconditionally, because
  // add_notice drops empty text.
  if (addresses.empty()) return {};
  return "No answer from the PHY when reading register " + address_list_text(addresses) +
         "; what the page shows for it is not from the chip.";
}

std::string write_all_skipped_notice(const std::vector<int>& addresses) {
  if (addresses.empty()) return {};
  return "Write all registers skipped register " + address_list_text(addresses) +
         ": its last read failed, so its marks are not the chip's value.";
}

std::string address_not_hex_notice(std::string_view typed) {
  return "Nothing was read or written: Address '" + std::string(typed) +
         "' is not a register address in hex (1f or 0x1F).";
}

std::string data_not_hex_notice(std::string_view typed) {
  return "Nothing was written: Data '" + std::string(typed) + "' is not a value in hex (3100 or 0x3100).";
}

std::string register_address_text(int address) {
  std::string text = to_hex(address);
  // The cast to unsigned char keeps tolower defined for any char value; "1F" becomes "1f" and
  // digits pass unchanged.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

RegistersPage::RegistersPage(RegisterAccess& access, RegisterImage& image) : access_(access), image_(image) {}

void RegistersPage::set_address_text(std::string text) {
  // Longer text is cut, not refused: "0x12345678" keeps "0x123456".
  if (text.size() > kRegisterAddressMaxLength) text.resize(kRegisterAddressMaxLength);
  view_.address_text = std::move(text);
}

void RegistersPage::set_data_text(std::string text) {
  view_.data_text = std::move(text);
  // Any user edit, even one that empties the field, marks it as typed, so later failed reads leave
  // it alone.
  data_typed_ = true;
}

void RegistersPage::forget_read_data() {
  // Only a value a read put there is cleared; typed text survives a failed read.
  if (!data_typed_) view_.data_text.clear();
}

std::optional<uint16_t> RegistersPage::address_value() const {
  const std::optional<uint32_t> value = read_typed_hex(view_.address_text);
  // Unlike the data field, a too-wide address is refused rather than cut: "10000" gives no value,
  // and select_addressed_register then reports it as out of range.
  if (!value || *value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

std::optional<uint16_t> RegistersPage::data_value() const {
  const std::optional<uint32_t> value = read_typed_hex(view_.data_text);
  if (!value) return std::nullopt;
  // For example "123456" writes 0x3456.
  return static_cast<uint16_t>(*value & 0xFFFFu);  // wider text writes its low 16 bits
}

std::optional<uint16_t> RegistersPage::data_to_write() {
  const std::optional<uint16_t> data = data_value();
  if (data) return data;
  // Whitespace-only text counts as empty and gets kNoDataNotice instead of the not-hex notice.
  const bool empty = view_.data_text.find_first_not_of(" \t\r\n") == std::string::npos;
  add_notice(empty ? std::string(kNoDataNotice) : data_not_hex_notice(view_.data_text));
  return std::nullopt;
}

template <typename Op>
void RegistersPage::with_button(RegisterButton RegistersView::*button, Op op) {
  // The PHY accesses may let window events run; a second click on the same
  // button while it is disabled must not start the operation again.
  if (!(view_.*button).enabled) return;
  (view_.*button).enabled = false;
  // The listener runs after the button is disabled and before any PHY access, so the window can
  // draw it greyed out.
  if (busy_listener_) busy_listener_();
  // Both are reset per click, so the notice only describes this operation.
  view_.notice.clear();
  failed_reads_.clear();
  op();
  // The failure notice comes after any notice op added, such as a bad address or skipped
  // registers.
  add_notice(read_failure_notice(failed_reads_));
  (view_.*button).enabled = true;
  if (busy_listener_) busy_listener_();
}

void RegistersPage::add_notice(const std::string& text) {
  if (text.empty()) return;
  if (!view_.notice.empty()) view_.notice += "\n";
  view_.notice += text;
}

void RegistersPage::note_failed_read(int address) {
  // Linear duplicate check: each failing address is listed once, in the order it first failed.
  for (int a : failed_reads_) {
    if (a == address) return;
  }
  failed_reads_.push_back(address);
}

void RegistersPage::read_into_list(int address) {
  // A failed read changes neither the entry nor the marks.
  if (image_.store_read(address, access_.read(static_cast<uint16_t>(address)))) {
    list_.set_marks(address, image_.entry(address));
  } else {
    note_failed_read(address);
  }
}

// Used for addresses beyond the direct registers, which have no list node; the value goes straight
// into the data field.
void RegistersPage::read_into_data_field(uint16_t address) {
  const RegisterRead read = access_.read(address);
  if (read.ok) {
    view_.data_text = value_text(read.value);
    // The value came from the chip, so a later failed read of this address may clear it.
    data_typed_ = false;
  } else {
    note_failed_read(address);
    forget_read_data();
  }
}

void RegistersPage::show_register_data(int address) {
  // A failed last read keeps what the user typed, and nothing else.
  if (image_.last_read_failed(address)) {
    forget_read_data();
    return;
  }
  // The data field shows the image's entry for the register, converted by BinToHex, and counts as
  // read data.
  view_.data_text = BinToHex(image_.entry(address));
  data_typed_ = false;
}

void RegistersPage::show_selected_register() {
  // Besides selecting, this may add a bad-address notice; an extended address is read into the
  // data field here.
  const auto address = select_addressed_register();
  if (address && *address >= kDirectRegisterCount) read_into_data_field(*address);
  // When a list register is selected, its data and lower-case address replace the fields.
  if (const auto reg = list_.selected_register()) {
    show_register_data(*reg);
    view_.address_text = register_address_text(*reg);
  }
}

void RegistersPage::read_all() {
  // Every direct register from 0 to kDirectRegisterCount - 1 is read, failures recorded, before
  // the fields are refreshed once.
  for (int a = 0; a < kDirectRegisterCount; ++a) read_into_list(a);
  show_selected_register();
}

void RegistersPage::reset_write_buttons(bool clear_edits) {
  // Read-one passes false, so pending edits stay counted while both write buttons return to their
  // plain colour.
  if (clear_edits) view_.edit_count = 0;
  view_.write_one.colour = kRegisterWriteColour;
  view_.write_all.colour = kRegisterWriteColour;
}

void RegistersPage::tab_shown() {
  // Not run through with_button: no button is disabled, but the notice is built the same way.
  view_.notice.clear();
  failed_reads_.clear();
  read_all();
  add_notice(read_failure_notice(failed_reads_));
}

void RegistersPage::read_all_click() {
  with_button(&RegistersView::read_all, [this] {
    read_all();
    // After a full read the marks match the chip, so pending edits are dropped.
    reset_write_buttons(true);
  });
}

void RegistersPage::read_one_click() {
  with_button(&RegistersView::read_one, [this] {
    const auto address = select_addressed_register();
    // A direct register is read into the list and shown from it; any other valid address is read
    // into the data field; an invalid one only leaves its notice.
    if (address && *address < kDirectRegisterCount) {
      read_into_list(*address);
      show_register_data(*address);
    } else if (address) {
      read_into_data_field(*address);
    }
    reset_write_buttons(false);
  });
}

std::optional<uint16_t> RegistersPage::select_addressed_register() {
  const auto address = address_value();
  // A valid address past the direct registers clears the list selection, so no list register's
  // data is shown for it.
  if (address && *address < kDirectRegisterCount) {
    list_.select(register_node_index(*address));
  } else {
    list_.clear_register_selection();
  }
  if (!address) {
    // A hex number that parsed but exceeds 0xFFFF gets the out-of-range notice; text that is no
    // hex number ("zz") gets the not-hex notice.
    add_notice(read_typed_hex(view_.address_text) ? std::string(kAddressOutOfRangeNotice)
                                                  : address_not_hex_notice(view_.address_text));
  }
  return address;
}

void RegistersPage::write_one_click() {
  with_button(&RegistersView::write_one, [this] {
    // Data is checked before the address, so missing data returns without changing the selection.
    const std::optional<uint16_t> typed = data_to_write();
    if (!typed) return;
    const uint16_t data = *typed;
    // Out of range: nothing is written and the pending edits stay marked.
    const auto address = select_addressed_register();
    if (!address) return;
    const bool direct = *address < kDirectRegisterCount;
    // The write's result is not checked; the re-reads below show what the chip now holds.
    access_.write(*address, data);

    // An extended address needs no list re-read. A direct one is marked refreshed once the table
    // covers it: writing 0x00 is covered, writing 0x05 gets the extra read below.
    bool written_refreshed = !direct;
    for (int a : kRefreshAfterWrite) {
      read_into_list(a);
      if (a == *address) written_refreshed = true;
    }
    // The written register is re-read too, so its marks show what the PHY took.
    if (!written_refreshed) read_into_list(*address);
    show_selected_register();
    reset_write_buttons(true);
  });
}

void RegistersPage::write_all_click() {
  with_button(&RegistersView::write_all, [this] {
    const std::optional<uint16_t> typed = data_to_write();
    if (!typed) return;
    const uint16_t data = *typed;
    // Out of range: refused before anything is written, the user meant some register.
    const auto address = select_addressed_register();
    if (!address) return;
    // The selected register is written with the typed data instead of its marks.
    const auto selected = list_.selected_register();
    // A register whose last read failed has marks that are not the chip's
    // value (all clear if it never read); writing them back could set reset,
    // loopback, power-down and isolate at once.  It is left alone.
    std::vector<int> skipped;
    for (int a = 0; a < kDirectRegisterCount; ++a) {
      if (image_.last_read_failed(a)) {
        skipped.push_back(a);
        continue;
      }
      const uint16_t value =
          selected == a ? data : static_cast<uint16_t>(binary_text_to_long(list_.marks_text(a)));
      access_.write(static_cast<uint16_t>(a), value);
    }
    // The addressed register is written again with the typed data; for an extended address this is
    // its only write, and a direct one whose last read failed is still skipped.
    if (!(*address < kDirectRegisterCount && image_.last_read_failed(*address))) access_.write(*address, data);
    add_notice(write_all_skipped_notice(skipped));
    // A full re-read refreshes marks and fields from what the chip took.
    read_all();
    reset_write_buttons(true);
  });
}

void RegistersPage::fill_fields_from_marks(int index) {
  // The fields show the node's register's marks, not a chip read, and count as read data.
  const int address = register_of_node(index);
  view_.data_text = BinToHex(list_.marks_text(address));
  view_.address_text = register_address_text(address);
  data_typed_ = false;
}

void RegistersPage::node_clicked(int index) {
  // Nodes that map to no register are ignored.
  if (register_of_node(index) < 0) return;
  list_.select(index);
  fill_fields_from_marks(index);
}

void RegistersPage::node_checked(int index, bool checked) {
  if (register_of_node(index) < 0) return;
  list_.set_checked(index, checked);
  // Checking a register node also expands it, clearing one collapses it.
  if (is_register_node(index)) list_.set_expanded(index, checked);
  fill_fields_from_marks(index);
  // Only bit nodes count as edits; register nodes just fill the fields.
  if (!is_bit_node(index)) return;

  // Edits kept to one register call for "Write register"; edits spread over
  // several call for "Write all registers" as well.
  if (view_.address_text != view_.last_edit_address) {
    ++view_.edit_count;
  } else {
    view_.edit_count = 1;
  }
  // One edited register turns only Write register red; edits across registers turn both red.
  if (view_.edit_count == 1) {
    view_.write_one.colour = kRegisterWritePendingColour;
  } else if (view_.edit_count > 1) {
    view_.write_one.colour = kRegisterWritePendingColour;
    view_.write_all.colour = kRegisterWritePendingColour;
  }
  view_.last_edit_address = view_.address_text;
}

void RegistersPage::node_expanded(int index, bool expanded) { list_.set_expanded(index, expanded); }

void RegistersPage::data_field_clicked(bool registers_tab_current) {
  // Only while the Registers tab is current does the click mark Write register as pending.
  if (registers_tab_current) view_.write_one.colour = kRegisterWritePendingColour;
}

}  // namespace phylab
