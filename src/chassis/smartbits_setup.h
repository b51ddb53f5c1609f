// The chassis set-up run by the set-up window's "update" button and by the
// command line: select the chassis path, link, take the slot and find the PHY.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chassis/smb_chassis.h"
#include "phy/phy_selections.h"

namespace phylab {

struct SmartBitsSetupRequest {
  std::string ip_address;
  // The slot option buttons "slot 1" .. "slot 4", in order.
  std::array<bool, 4> slot_selected{};
};

struct [[nodiscard]] SmartBitsSetupOutcome {
  int16_t smartbits_slot = 0;         // 1..4
  std::string slot_num;               // the zero-based slot as text
  int32_t link_result = 0;            // NSSocketLink's result
  int32_t take_slot_result = 0;       // 0, or the first failing call's result
  int16_t smartbits_mii_address = -1; // -1 when the search failed
  std::string library_error;          // the binding's load error, if any

  bool linked() const { return link_result >= 0; }
  bool ready() const { return linked() && take_slot_result >= 0 && smartbits_mii_address >= 0; }
};

// The first of slots 1..3 that is selected, else 4 ("slot 4" or none).
int16_t smartbits_slot_from_options(const std::array<bool, 4>& slot_selected);

// Sets the chassis path before any library call, then links, takes the slot
// and finds the MII address, storing slot and address in `selections`.
// Failures are logged and reported in the outcome; the sequence always runs
// to its end.
SmartBitsSetupOutcome run_smartbits_setup(SmbChassis& chassis, PhySelections& selections,
                                          const SmartBitsSetupRequest& request);

}  // namespace phylab
