// The Registers page without its widgets: reading and writing the direct
// registers through the register list, one register by typed address, and
// single-bit edits with the check marks.
//
// Every operation leaves what the window shows in view() and list(); the
// window binds those to its controls and forwards clicks and edits here.
// Setting a mark from here is not a user check: the window must not feed the
// marks it binds back into node_checked().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registers/register_access.h"
#include "registers/register_image.h"
#include "registers/register_list.h"

namespace phylab {

// Button colours, RGB.
inline constexpr uint32_t kRegisterReadColour = 0xE0E0FF;
inline constexpr uint32_t kRegisterWriteColour = 0xC0C0FF;     // the plain colour of both write buttons
inline constexpr uint32_t kRegisterWriteAllInitialColour = 0x8080FF;
inline constexpr uint32_t kRegisterWritePendingColour = 0xFF0000;  // a write is called for

inline constexpr size_t kRegisterAddressMaxLength = 8;

inline constexpr const char* kAddressOutOfRangeNotice = "Address out of range: registers are 0 to FFFF";
inline constexpr const char* kNoDataNotice =
    "Nothing was written: Data holds no value. Type one in hex, or read the register first.";
// Address or Data holding text that is not wholly a hex number ("zz", "0x",
// "12G4"): nothing is read or written for it.
std::string address_not_hex_notice(std::string_view typed);
std::string data_not_hex_notice(std::string_view typed);

struct RegisterButton {
  uint32_t colour = kRegisterWriteColour;
  bool enabled = true;
};

struct RegistersView {
  std::string address_text = "10";   // txtRegAddress
  std::string data_text = "4096";    // txtRegData
  RegisterButton read_all{kRegisterReadColour, true};             // read_all_registers
  RegisterButton write_all{kRegisterWriteAllInitialColour, true};  // write_to_registers
  RegisterButton read_one{kRegisterReadColour, true};             // read_from_reg
  RegisterButton write_one{kRegisterWriteColour, true};           // write_to_specific_reg
  // Pending bit edits: how many, and txtRegAddress at the last one.
  int edit_count = 0;
  std::string last_edit_address;
  // Why the page did not do all it was asked, one line each: an address
  // text that names no register the PHY can take (nothing was read or
  // written for it), reads that failed (their marks and the data field were
  // left as they were), registers that "Write all registers" skipped.
  // Empty when everything worked.
  std::string notice;
};

class RegistersPage {
 public:
  // `access` and `image` outlive the page; the image is the program-wide one.
  RegistersPage(RegisterAccess& access, RegisterImage& image);

  const RegistersView& view() const { return view_; }
  const RegisterList& list() const { return list_; }

  // Called when a button's enabled state changes during an operation, so the
  // window can show it while the PHY is being accessed.
  void set_busy_listener(std::function<void()> listener) { busy_listener_ = std::move(listener); }

  // The user's edits of the two text boxes.  The address keeps at most
  // kRegisterAddressMaxLength characters.
  void set_address_text(std::string text);
  void set_data_text(std::string text);

  void read_all_click();
  void write_all_click();
  void read_one_click();
  void write_one_click();
  // The Registers tab has become the shown page.
  void tab_shown();

  // A click on a node selects it and fills the fields from its register's marks.
  void node_clicked(int index);
  // The user checked or cleared a node's box.
  void node_checked(int index, bool checked);
  // The user expanded or collapsed a register node (double click, arrow).
  void node_expanded(int index, bool expanded);
  // A click in txtRegData calls for "Write register" while the page is shown.
  void data_field_clicked(bool registers_tab_current);

  // The typed address as a value (hex, "0x" optional), when it is wholly a
  // hex number that fits the PHY's register space.
  std::optional<uint16_t> address_value() const;
  // Selects the node of the addressed direct register, or clears the
  // register selection for any other address; no value (and the notice set)
  // for an address that is no hex number or out of range.
  std::optional<uint16_t> select_addressed_register();
  // The data field's low 16 bits (hex, "0x" optional); none for an empty
  // field or text that is not wholly a hex number.
  std::optional<uint16_t> data_value() const;
  // The two write buttons need a value in the data field: one the user typed
  // or one a read put there.  Without one nothing is written and the notice
  // says so.

 private:
  void read_into_list(int address);  // step R
  void read_into_data_field(uint16_t address);
  void show_register_data(int address);
  void add_notice(const std::string& text);
  void note_failed_read(int address);
  void show_selected_register();     // step S
  void read_all();
  void fill_fields_from_marks(int index);
  void reset_write_buttons(bool clear_edits);
  // Runs `op` with `button` disabled; a click while it is disabled is ignored.
  template <typename Op>
  void with_button(RegisterButton RegistersView::*button, Op op);

  RegisterAccess& access_;
  RegisterImage& image_;
  RegisterList list_;
  RegistersView view_;
  std::function<void()> busy_listener_;
  std::vector<int> failed_reads_;  // during one operation, in the order read
  // The data field holds what the user typed, not what a read put there.  A
  // read of the addressed register that fails empties a field a read had
  // filled, so its value (another register's) is never written here.
  bool data_typed_ = false;
  void forget_read_data();
  // The data to write, or none with the notice saying why.
  std::optional<uint16_t> data_to_write();
};

// The notices of the page; empty for no addresses.
std::string read_failure_notice(const std::vector<int>& addresses);
std::string write_all_skipped_notice(const std::vector<int>& addresses);

// Lower-case hex of a register address, as the page writes it: "a", "1f".
std::string register_address_text(int address);

}  // namespace phylab
