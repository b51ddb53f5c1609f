/*
 * Runs the chassis set-up as one fixed sequence: it records the library's load error, links to the
 * chassis address, turns the four slot options into a slot number, takes that slot and searches
 * for the PHY's MII address. Each result goes both into the caller's `selections` and into the
 * returned outcome, whether or not an earlier step failed.
 */
#include "chassis/smartbits_setup.h"

namespace phylab {

// Slot 4 is never tested, so it wins only when none of slots 1..3 is set; {false, true, true,
// false} gives 2, and all false gives 4.
int16_t smartbits_slot_from_options(const std::array<bool, 4>& slot_selected) {
  for (int16_t i = 0; i < 3; ++i) {
    if (slot_selected[i]) return static_cast<int16_t>(i + 1);
  }
  return 4;
}

SmartBitsSetupOutcome run_smartbits_setup(SmbChassis& chassis, PhySelections& selections,
                                          const SmartBitsSetupRequest& request) {
  SmartBitsSetupOutcome outcome;
  // Set before any library call and left set even when every later step fails.
  selections.smartbits_path = true;
  // A load error does not stop the sequence; the library calls below are still made and report
  // their own results.
  outcome.library_error = chassis.library().load_error();

  outcome.link_result = chassis.smb_link(request.ip_address);

  selections.smartbits_slot = smartbits_slot_from_options(request.slot_selected);
  outcome.smartbits_slot = selections.smartbits_slot;
  // The library slot is read back through `selections`, so it follows the slot number stored just
  // above.
  outcome.slot_num = std::to_string(selections.smartbits_library_slot());

  outcome.take_slot_result = chassis.smb_take_slot(selections.smartbits_library_slot());

  const int32_t address = chassis.smb_find_mii_address(selections.smartbits_library_slot());
  // A failed search's -1 stays -1 after the narrowing, which is what `ready()` tests for.
  selections.smartbits_mii_address = static_cast<int16_t>(address);
  outcome.smartbits_mii_address = selections.smartbits_mii_address;
  return outcome;
}

}  // namespace phylab
