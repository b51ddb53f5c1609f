/*
 * Parses the simulated bench's command-line options into BenchOptions, all driven by one table,
 * kRows. Each row gives an option's name, its value's name (empty for a switch), its help, and a
 * function that checks the value text and stores it. parse_bench_options passes the words before
 * any "--" to the shared option reader, using specs built from the same table. It then applies
 * each given option in order, records the options as given, and checks the DUT scenario as a
 * whole, because some rules span several options. bench_option_values and bench_options_help read
 * the same table too, so a new row is parsed, counted and documented at once.
 */
#include "sim/bench/bench_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "util/option_reader.h"

namespace phylab::sim {

namespace {

using Apply = bool (*)(BenchOptions&, std::string_view value, std::string& error);

// apply gets the value text, which is empty for a switch. It returns false with error filled in
// when it refuses that text; some rows store a field before checking, so a refusal need not leave
// the options untouched.
struct OptionRow {
  std::string_view name;
  std::string_view value_name;  // empty for a switch
  std::string_view help;
  Apply apply;
};

// Numbers through the option reader's checked conversions; `out` keeps its
// value when the text is no number.
bool parse_int(std::string_view text, int& out) {
  // The range is all of int, so the cast cannot lose anything; each row checks its own narrower
  // range afterwards.
  const auto value = whole_number_in(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  if (value) out = static_cast<int>(*value);
  return value.has_value();
}

// -1 marks anything that is not a hex digit; upper and lower case both count.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_hex_bytes(std::string_view text, Bytes& out) {
  // Two digits make one byte, so an odd length is refused, and 128 digits (64 bytes) is the most
  // accepted. For example, "A55A" gives the bytes 0xA5 and 0x5A.
  if (text.empty() || text.size() % 2 != 0 || text.size() > 128) return false;
  // On a bad digit, out keeps the bytes read before it. parse_fault passes its local ReplyFault
  // here and drops that on failure, so the option's earlier value stays.
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// KIND[:COUNT] with KIND no-reply, short-reply or extra:HEX; COUNT is a
// number of read replies or "all" (the default).
bool parse_fault(std::string_view text, ReplyFault& fault, std::string& error) {
  std::vector<std::string_view> parts;
  // Splits at every ':' and keeps empty pieces, so parts is never empty. "extra:A55A:3" gives
  // {"extra", "A55A", "3"}; "no-reply:" gives {"no-reply", ""}.
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    // A length of npos takes the rest of the text, for the last piece.
    parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  ReplyFault parsed;
  // The index where the optional COUNT sits: 1 after no-reply or short-reply, 2 after extra and
  // its bytes.
  size_t count_at = 1;
  if (parts[0] == "no-reply") {
    parsed.kind = ReplyFaultKind::no_reply;
  } else if (parts[0] == "short-reply") {
    parsed.kind = ReplyFaultKind::short_reply;
  } else if (parts[0] == "extra") {
    parsed.kind = ReplyFaultKind::extra_bytes;
    if (parts.size() < 2 || !parse_hex_bytes(parts[1], parsed.extra)) {
      error = "extra needs the bytes to add as hex digits, e.g. extra:A55A";
      return false;
    }
    count_at = 2;
  } else {
    error = "unknown fault '" + std::string(parts[0]) + "' (no-reply, short-reply or extra:HEX)";
    return false;
  }
  // Refuses pieces past the count, such as "no-reply:3:4" or "extra:A5:2:1".
  if (parts.size() > count_at + 1) {
    error = "too many ':' parts in '" + std::string(text) + "'";
    return false;
  }
  // With no count, or "all", frames keeps ReplyFault's default. An empty count ("short-reply:") is
  // not "all" and goes through parse_int.
  if (parts.size() == count_at + 1 && parts[count_at] != "all") {
    int frames = 0;
    if (!parse_int(parts[count_at], frames) || frames < 1) {
      error = "the count after ':' must be a positive number or 'all', got '" + std::string(parts[count_at]) + "'";
      return false;
    }
    parsed.frames = frames;
  }
  // The fault is assigned only once the whole text is accepted.
  fault = std::move(parsed);
  return true;
}

// CALL:CODE, CODE a negative library result code.
bool parse_refusal(std::string_view text, ChassisRefusal& refusal, std::string& error) {
  // The code follows the last ':', so "HTReadMII:-28" refuses the call HTReadMII with -28. A
  // leading ':' would leave an empty call name and is refused, and so is a code of 0 or above.
  const size_t colon = text.rfind(':');
  int code = 0;
  if (colon == std::string_view::npos || colon == 0 || !parse_int(text.substr(colon + 1), code) || code >= 0) {
    error = "expected CALL:CODE with a negative code, e.g. HTReadMII:-28, got '" + std::string(text) + "'";
    return false;
  }
  refusal = {std::string(text.substr(0, colon)), code};
  return true;
}

bool parse_double(std::string_view text, double& out) {
  const auto value = decimal_number(text);
  if (value) out = *value;
  return value.has_value();
}

// Default stream formatting: 30 prints "30 m" and 12.5 prints "12.5 m". The result is used only in
// error texts.
std::string metres(double m) {
  std::ostringstream text;
  text << m << " m";
  return text.str();
}

// One of the four technologies: 100full, 100half, 10full, 10half.
bool parse_mode(std::string_view text, int& speed_mbps, bool& full_duplex) {
  // Only these four exact strings are accepted; the duplex comes from the "full" or "half" ending.
  if (text == "100full" || text == "100half") speed_mbps = 100;
  else if (text == "10full" || text == "10half") speed_mbps = 10;
  else return false;
  full_duplex = text.ends_with("full");
  return true;
}

// none | all | forced:MODE | MODE[,MODE...]
bool parse_partner(std::string_view text, LinkPartner& partner, std::string& error) {
  constexpr std::string_view kModes = "100full, 100half, 10full or 10half";
  // Starts from the current partner, so fields this option does not name (wiring, echo settings)
  // keep what earlier options set. "none" only clears present.
  LinkPartner parsed = partner;
  parsed.present = true;
  if (text == "none") {
    parsed.present = false;
  } else if (text == "all") {
    parsed.autoneg = true;
    parsed.adv_100_full = parsed.adv_100_half = parsed.adv_10_full = parsed.adv_10_half = true;
  } else if (text.starts_with("forced:")) {
    parsed.autoneg = false;
    // Skips the 7 characters of "forced:", so "forced:10half" forces 10 Mb/s half duplex.
    if (!parse_mode(text.substr(7), parsed.forced_speed_mbps, parsed.forced_full_duplex)) {
      error = "a forced partner runs one mode: " + std::string(kModes) + ", got '" + std::string(text.substr(7)) + "'";
      return false;
    }
  } else {
    parsed.autoneg = true;
    // A list first clears all four advertisements, so only the listed modes are advertised.
    // "100full,10half" sets adv_100_full and adv_10_half.
    parsed.adv_100_full = parsed.adv_100_half = parsed.adv_10_full = parsed.adv_10_half = false;
    // The comma is clamped to the text's end, so the last piece is taken as well, and start then
    // passes the end to stop the loop. An empty text, or a trailing comma, yields an empty piece
    // that parse_mode refuses. A mode listed twice is simply set twice.
    for (size_t start = 0; start <= text.size();) {
      const size_t comma = std::min(text.find(',', start), text.size());
      const std::string_view mode = text.substr(start, comma - start);
      int speed = 0;
      bool full = false;
      if (!parse_mode(mode, speed, full)) {
        error = "expected none, all, forced:MODE or a list of " + std::string(kModes) + ", got '" +
                std::string(mode) + "'";
        return false;
      }
      (speed == 100 ? (full ? parsed.adv_100_full : parsed.adv_100_half)
                    : (full ? parsed.adv_10_full : parsed.adv_10_half)) = true;
      start = comma + 1;
    }
  }
  // The partner is replaced only when every part was accepted.
  partner = parsed;
  return true;
}

bool parse_fault_kind(std::string_view v, CableFault& fault, std::string& error) {
  // The names on the command line map to enums: short to short_circuit, crossed to crossed_pairs.
  if (v == "none") fault = CableFault::none;
  else if (v == "open") fault = CableFault::open;
  else if (v == "short") fault = CableFault::short_circuit;
  else if (v == "crossed") fault = CableFault::crossed_pairs;
  else {
    error = "expected none, open, short or crossed, got '" + std::string(v) + "'";
    return false;
  }
  return true;
}

// Sets no error text; each caller writes its own message.
bool parse_pairs(std::string_view v, FaultPairs& pairs) {
  if (v == "a") pairs = FaultPairs::a;
  else if (v == "b") pairs = FaultPairs::b;
  else if (v == "both") pairs = FaultPairs::both;
  else return false;
  return true;
}

// Checked only against the longest possible cable here. The real cable length is compared in
// check_dut_scenario, after every option is in, so --cable-length may come later on the command
// line.
bool parse_metres(std::string_view v, double& m, std::string& error) {
  if (!parse_double(v, m) || m < 0 || m > kMaxCableMetres) {
    error = "expected metres from 0 to the cable length, got '" + std::string(v) + "'";
    return false;
  }
  return true;
}

// Stored as a share: "12.5" becomes 0.125.
bool parse_percent(std::string_view v, double& share, std::string& error) {
  double percent = 0;
  if (!parse_double(v, percent) || percent < 0 || percent > 100) {
    error = "expected a percentage from 0 to 100, got '" + std::string(v) + "'";
    return false;
  }
  share = percent / 100.0;
  return true;
}

// M[:AMPLITUDE][:PAIR], the parts after M in either order.
bool parse_reflection(std::string_view text, Reflection& reflection, std::string& error) {
  constexpr std::string_view kForm = "expected M[:AMPLITUDE][:a|b|both], e.g. 25 or 25:-40:a, got '";
  Reflection parsed;
  size_t start = 0;
  // Uses the same clamped split as the partner list: part 0 is the distance, and parts 1 and 2 may
  // come in either order. A trailing ':' gives an empty piece that is refused.
  for (int part = 0; start <= text.size(); ++part) {
    const size_t colon = std::min(text.find(':', start), text.size());
    const std::string_view piece = text.substr(start, colon - start);
    start = colon + 1;
    if (part == 0) {
      if (!parse_double(piece, parsed.distance_m) || parsed.distance_m < 0 || parsed.distance_m > kMaxCableMetres) {
        error = std::string(kForm) + std::string(text) + "'";
        return false;
      }
      continue;
    }
    // Each later piece is tried first as a pair name, then as a whole number for the amplitude. So
    // "25:-40:a" and "25:a:-40" both give 25 m, amplitude -40, pair a. A fourth piece is refused.
    if (part > 2 || (!parse_pairs(piece, parsed.pairs) && !parse_int(piece, parsed.amplitude))) {
      error = std::string(kForm) + std::string(text) + "'";
      return false;
    }
    // Checked after each piece, so an amplitude of 200 names that piece in its message.
    if (parsed.amplitude < -127 || parsed.amplitude > 127) {
      error = "a reflection's amplitude runs from -127 to 127, got '" + std::string(piece) + "'";
      return false;
    }
  }
  reflection = parsed;
  return true;
}

// What only the options together can get wrong, named by the option to change.
std::string check_dut_scenario(const PhyScenario& s) {
  // Rules are checked in this order, and the first one broken is returned. An empty string means
  // the scenario is accepted.
  if (s.fault != CableFault::none && !s.cable_present) return "--fault: a cable fault needs a cable, but --no-cable is set";
  // With the default 30 m cable, --fault open --fault-distance 40 is refused here as "40 m lies
  // beyond the end of the 30 m cable".
  if (s.fault != CableFault::none && s.fault_distance_m > s.cable_length_m)
    return "--fault-distance: " + metres(s.fault_distance_m) + " lies beyond the end of the " +
           metres(s.cable_length_m) + " cable (--cable-length)";
  if (s.second_fault != CableFault::none) {
    // The second fault needs a first fault of open or short that holds only pair a or pair b,
    // leaving the other pair free.
    if (s.fault == CableFault::none || s.fault == CableFault::crossed_pairs || s.fault_pairs == FaultPairs::both)
      return "--second-fault: it goes on the pair the first fault leaves free, so give --fault open or short "
             "with --fault-pair a or b";
    if (s.second_fault == CableFault::crossed_pairs)
      return "--second-fault: crossed pairs take both pairs; expected open or short";
    if (s.second_fault_distance_m > s.cable_length_m)
      return "--second-fault-distance: " + metres(s.second_fault_distance_m) + " lies beyond the end of the " +
             metres(s.cable_length_m) + " cable (--cable-length)";
  }
  for (const Reflection& r : s.reflections) {
    if (r.distance_m > s.cable_length_m)
      return "--reflection: " + metres(r.distance_m) + " lies beyond the end of the " + metres(s.cable_length_m) +
             " cable (--cable-length)";
  }
  // Each percentage alone was checked 0–100 when parsed; only their sum is checked here, so 60 and
  // 50 are refused.
  if (s.partner.echo_drop_share + s.partner.echo_corrupt_share > 1.0)
    return "--echo-drop and --echo-corrupt add up to more than 100 %";
  // Rules not checked above come from check_scenario, and its reason gets a prefix. An empty
  // reason passes through unchanged.
  const std::string why = check_scenario(s);
  return why.empty() ? why : "DUT cable or partner: " + why;
}

// One help text shared by --serial-fault and --usb-fault.
constexpr std::string_view kFaultHelp =
    "no-reply, short-reply (last byte missing) or extra:HEX (bytes added), "
    "each optionally :COUNT read replies (default all)";

// The table's order is the order of the help and of the reader's specs. Rows are applied in the
// order the options are given, so a later option overrides an earlier one that sets the same
// field.
const OptionRow kRows[] = {
    {"--pacing", "", "answer at the real line rate (460800 baud, 8N1)",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.pacing = true;
       return true;
     }},
    {"--latency-timer", "MS",
     "hold each short serial reply MS ms, 0 to 255, as a USB-serial adapter's "
     "latency timer does (default 0); adds to --pacing",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       int n = 0;
       if (!parse_int(v, n) || n < 0 || n > kMaxLatencyTimerMs) {
         error = "expected milliseconds from 0 to 255, got '" + std::string(v) + "'";
         return false;
       }
       o.latency_timer_ms = n;
       return true;
     }},
    {"--serial-link", "PATH", "keep a symbolic link to the board's serial device at PATH",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       // An empty path is refused outright.
       if (v.empty()) {
         error = "an empty path";
         return false;
       }
       o.serial_link = std::string(v);
       return true;
     }},
    {"--usb-devices", "N", "attached USB devices, 0 to 16 (default 1; 0 = no USB device)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       int n = 0;
       if (!parse_int(v, n) || n < 0 || n > kMaxUsbDevices) {
         error = "expected a number from 0 to 16, got '" + std::string(v) + "'";
         return false;
       }
       o.usb_devices = n;
       return true;
     }},
    {"--serial-fault", "FAULT", kFaultHelp,
     [](BenchOptions& o, std::string_view v, std::string& error) { return parse_fault(v, o.serial_fault, error); }},
    {"--usb-fault", "FAULT", kFaultHelp,
     [](BenchOptions& o, std::string_view v, std::string& error) { return parse_fault(v, o.usb_fault, error); }},
    {"--chassis-port", "PORT", "the chassis' TCP port on 127.0.0.1 (default 16385; 0 = any free port)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       int n = 0;
       // 0 is allowed and asks for any free port.
       if (!parse_int(v, n) || n < 0 || n > 65535) {
         error = "expected a port number from 0 to 65535, got '" + std::string(v) + "'";
         return false;
       }
       o.chassis_port = n;
       return true;
     }},
    {"--chassis-slot", "N", "the chassis slot, 1 to 4, whose card is cabled to the DUT (default 4)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       int n = 0;
       // The slot counts from 1; Bench subtracts one before handing it to the chassis.
       if (!parse_int(v, n) || n < 1 || n > 4) {
         error = "expected a slot from 1 to 4, got '" + std::string(v) + "'";
         return false;
       }
       o.chassis_slot = n;
       return true;
     }},
    {"--phy-address", "N",
     "the DUT's address strap, 0 to 31: its MII address on the chassis card and PHYCR's PHY ADDR (default 0)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       int n = 0;
       if (!parse_int(v, n) || n < 0 || n > 31) {
         error = "expected an address from 0 to 31, got '" + std::string(v) + "'";
         return false;
       }
       // 0 to 31 fits in unsigned as it is.
       o.phy_address = static_cast<unsigned>(n);
       return true;
     }},
    {"--chassis-controller", "N", "the controller type the chassis reports (default 4)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       int n = 0;
       if (!parse_int(v, n) || n < 0) {
         error = "expected a number from 0 up, got '" + std::string(v) + "'";
         return false;
       }
       o.chassis_controller = n;
       return true;
     }},
    {"--chassis-refuse", "CALL:CODE", "the chassis answers every CALL (e.g. HTReadMII) with CODE; repeatable",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       ChassisRefusal refusal;
       // Repeatable: each use adds one refusal to the list, in the order given.
       if (!parse_refusal(v, refusal, error)) return false;
       o.chassis_refusals.push_back(std::move(refusal));
       return true;
     }},
    {"--chassis-latency", "MS",
     "the chassis answers each call MS ms after it came, 0 to 1000, as across a "
     "network with that round-trip time (default 0)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       int n = 0;
       if (!parse_int(v, n) || n < 0 || n > kMaxChassisLatencyMs) {
         error = "expected milliseconds from 0 to 1000, got '" + std::string(v) + "'";
         return false;
       }
       o.chassis_latency_ms = n;
       return true;
     }},
    {"--no-cable", "", "DUT: nothing plugged into its jack",
     [](BenchOptions& o, std::string_view, std::string&) {
       // Switch rows ignore their value text.
       o.dut_scenario.cable_present = false;
       return true;
     }},
    {"--cable-length", "M", "DUT: cable length in metres, 0 to 300 (default 30)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       double m = 0;
       // Fault, second-fault and reflection distances are checked against this length only at the
       // end, in check_dut_scenario.
       if (!parse_double(v, m) || m < 0 || m > kMaxCableMetres) {
         error = "expected metres from 0 to 300, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.cable_length_m = m;
       return true;
     }},
    {"--fault", "KIND", "DUT cable fault: none, open, short or crossed (pair A wired to B)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       return parse_fault_kind(v, o.dut_scenario.fault, error);
     }},
    {"--fault-pair", "PAIR",
     "DUT: the pair --fault sits on: a (pins 1-2), b (pins 3-6) or both (default); "
     "crossed always takes both",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       // parse_pairs sets no error text, so this row writes the message.
       if (parse_pairs(v, o.dut_scenario.fault_pairs)) return true;
       error = "expected a, b or both, got '" + std::string(v) + "'";
       return false;
     }},
    {"--fault-distance", "M", "DUT: metres from the jack to the fault, 0 up to the cable length (default 0)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       double m = 0;
       // Checked only against the longest possible cable here; check_dut_scenario compares it with
       // the length actually given.
       if (!parse_double(v, m) || m < 0 || m > kMaxCableMetres) {
         error = "expected metres from 0 to the cable length, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.fault_distance_m = m;
       return true;
     }},
    {"--second-fault", "KIND",
     "DUT: open or short on the other pair than --fault (with --fault-pair a or b)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       if (!parse_fault_kind(v, o.dut_scenario.second_fault, error)) return false;
       // "none" is accepted and clears a second fault. Crossed pairs get their own message here.
       if (o.dut_scenario.second_fault != CableFault::crossed_pairs) return true;
       error = "crossed pairs take both pairs; expected none, open or short";
       return false;
     }},
    {"--second-fault-distance", "M", "DUT: metres from the jack to the second fault (default 0)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       return parse_metres(v, o.dut_scenario.second_fault_distance_m, error);
     }},
    {"--reflection", "M[:AMP][:PAIR]",
     "DUT: a connector or splice M metres along the cable; its echo has raw "
     "amplitude AMP, -127 to 127, sign the polarity (default: a weak "
     "positive echo below the CD page's threshold), on pair a, b or "
     "both (default); repeatable",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       Reflection r;
       if (!parse_reflection(v, r, error)) return false;
       // Repeatable: each use adds one reflection.
       o.dut_scenario.reflections.push_back(r);
       return true;
     }},
    {"--crossover-cable", "", "DUT: a crossover cable (the pairs swap between its ends)",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.dut_scenario.crossover_cable = true;
       return true;
     }},
    {"--reversed-polarity", "", "DUT: a pair's two wires swapped (shown at 10 Mb/s)",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.dut_scenario.polarity_reversed = true;
       return true;
     }},
    {"--marginal-cable", "", "DUT: a cable the 100 Mb/s receiver cannot hold: links at 10 Mb/s only",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.dut_scenario.marginal_cable = true;
       return true;
     }},
    {"--partner", "WHAT",
     "DUT link partner: none, all (default), a list such as 100full,10half "
     "(what it advertises) or forced:MODE (e.g. forced:10half)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       return parse_partner(v, o.dut_scenario.partner, error);
     }},
    {"--partner-mdi", "WIRING", "DUT: the partner's pair wiring: auto (default), mdi or mdix",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       // auto stores auto_mdix.
       if (v == "auto") o.dut_scenario.partner.mdi = MdiWiring::auto_mdix;
       else if (v == "mdi") o.dut_scenario.partner.mdi = MdiWiring::mdi;
       else if (v == "mdix") o.dut_scenario.partner.mdi = MdiWiring::mdix;
       else {
         error = "expected auto, mdi or mdix, got '" + std::string(v) + "'";
         return false;
       }
       return true;
     }},
    {"--partner-ignores-advertisement", "",
     "DUT: the partner runs its own best mode whatever this end advertises",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.dut_scenario.partner.ignores_advertisement = true;
       return true;
     }},
    {"--no-echo", "", "DUT: the partner keeps the frames it receives (by default it sends them back)",
     [](BenchOptions& o, std::string_view, std::string&) {
       // --no-echo and --partner-echo set the same flag, so the last of them given wins.
       o.dut_scenario.partner.echo = false;
       return true;
     }},
    {"--partner-echo", "", "DUT: the partner sends every frame straight back (the default)",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.dut_scenario.partner.echo = true;
       return true;
     }},
    {"--echo-drop", "PERCENT", "DUT: the echoing partner loses this share of frames (implies --partner-echo)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       // echo is switched on before the percentage is checked. A refused value makes the whole
       // parse fail anyway.
       o.dut_scenario.partner.echo = true;
       return parse_percent(v, o.dut_scenario.partner.echo_drop_share, error);
     }},
    {"--echo-corrupt", "PERCENT",
     "DUT: the echoing partner damages this share of frames: CRC and alignment "
     "errors, runts and over-long frames (implies --partner-echo)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       o.dut_scenario.partner.echo = true;
       return parse_percent(v, o.dut_scenario.partner.echo_corrupt_share, error);
     }},
    {"--autoneg-time", "MS", "DUT: auto-negotiation from (re)start to link, 0 to 60000 ms (default 1500)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       int ms = 0;
       // The limit is cast to int for the comparison, and the value is stored as uint64_t
       // milliseconds.
       if (!parse_int(v, ms) || ms < 0 || ms > static_cast<int>(kMaxAutoNegMs)) {
         error = "expected milliseconds from 0 to 60000, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.autoneg_ms = static_cast<uint64_t>(ms);
       return true;
     }},
    {"--link-flap", "SECONDS",
     "DUT: the link drops after every SECONDS up (0.1 to 3600) and negotiates again",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       double seconds = 0;
       // Converted to whole milliseconds by rounding: 2.5 seconds becomes 2500 ms, and the lowest
       // value, 0.1, becomes 100 ms.
       if (!parse_double(v, seconds) || seconds < 0.1 || seconds > 3600) {
         error = "expected seconds from 0.1 to 3600, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.link_flap_ms = static_cast<uint64_t>(std::llround(seconds * 1000.0));
       return true;
     }},
    {"--noise", "M",
     "DUT: measurement noise, the deviation of one cable length or TDR pulse in "
     "metres, 0 to 10 (default 0; 0.8 with --seed); averaging n "
     "pulses divides it by the square root of n",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       double m = 0;
       // noise_given is kept even for 0, so a later --seed cannot replace noise that was given
       // explicitly.
       if (!parse_double(v, m) || m < 0 || m > kMaxNoiseMetres) {
         error = "expected metres from 0 to 10, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.noise_m = m;
       o.noise_given = true;
       return true;
     }},
    {"--seed", "N", "DUT: start the measurement noise from N (a whole number), so runs repeat",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       uint64_t n = 0;
       // from_chars covers the full uint64_t range. Requiring ptr to reach the end refuses
       // trailing text such as "12x", and "-1" is not read as an unsigned number.
       const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
       if (v.empty() || ec != std::errc{} || ptr != v.data() + v.size()) {
         error = "expected a whole number from 0 up, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.seed = n;
       // seed_given is read in parse_bench_options to decide whether noise gets its default value.
       o.seed_given = true;
       return true;
     }},
    {"--prbs-errors", "N", "DUT: byte errors the PRBS checker sees per million bytes, 0 to 1000000",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       double n = 0;
       if (!parse_double(v, n) || n < 0 || n > 1e6) {
         error = "expected errors per million bytes from 0 to 1000000, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.prbs_errors_per_million_bytes = n;
       return true;
     }},
    {"--prbs-burst", "N:MS", "DUT: besides the steady rate, a burst of N byte errors (1 to 100000) every "
     "MS ms of checking (1 to 3600000); 32 or more lose the lock",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       // "10:500" means a burst of 10 byte errors every 500 ms. Text without a ':' is refused, and
       // so is an empty side such as "10:".
       const size_t colon = v.find(':');
       int n = 0, ms = 0;
       if (colon == std::string_view::npos || !parse_int(v.substr(0, colon), n) || n < 1 || n > 100000 ||
           !parse_int(v.substr(colon + 1), ms) || ms < 1 || ms > 3600000) {
         error = "expected N:MS, N byte errors from 1 to 100000 every MS ms from 1 to 3600000, e.g. 10:500, got '" +
                 std::string(v) + "'";
         return false;
       }
       o.dut_scenario.prbs_burst_errors = static_cast<unsigned>(n);
       o.dut_scenario.prbs_burst_every_ms = static_cast<uint64_t>(ms);
       return true;
     }},
};

// Searches the table by exact name; nullptr when no row matches.
const OptionRow* find_row(std::string_view name) {
  for (const OptionRow& row : kRows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

// The defaults are copied into the result first, and each accepted option then overwrites its
// fields.
BenchOptionsResult parse_bench_options(const std::vector<std::string>& args, BenchOptions defaults) {
  BenchOptionsResult result;
  result.options = std::move(defaults);
  // Returns the result as it stands, with ok false, so options applied before the failure are
  // still in it.
  auto fail = [&](std::string text) {
    result.ok = false;
    result.error = std::move(text);
    return result;
  };

  // A "--" ends the bench's options; it and what follows are the caller's.
  const auto end = std::find(args.begin(), args.end(), "--");
  OptionReading reading =
      read_options(std::vector<std::string>(args.begin(), end), bench_option_specs(), OptionRules::keeping_unknown());
  if (!reading.ok()) return fail(std::move(reading.error));
  // rest holds the words the reader left over, followed by the "--" and everything after it, in
  // that order.
  result.rest = std::move(reading.words);
  result.rest.insert(result.rest.end(), end, args.end());
  for (const GivenOption& given : reading.options) {
    std::string why;
    // The name is looked up in the same table the specs were built from. The error starts with the
    // option's name, e.g. "--chassis-slot: expected a slot from 1 to 4, got '5'".
    if (!find_row(given.name)->apply(result.options, given.value, why)) return fail(given.name + ": " + why);
    std::string& text = result.options.given_text;
    // Rebuilds the options as given, separated by spaces: "--pacing --chassis-slot 2".
    text += (text.empty() ? "" : " ") + given.name + (given.value.empty() ? "" : " " + given.value);
  }
  // Applied after the loop, so --seed brings the default noise whatever the order of the two
  // options, unless --noise was given.
  if (result.options.seed_given && !result.options.noise_given) result.options.dut_scenario.noise_m = kDefaultNoiseMetres;
  // Checked after every option is in, so rules that span options do not depend on their order.
  if (std::string why = check_dut_scenario(result.options.dut_scenario); !why.empty()) return fail(std::move(why));
  return result;
}

std::span<const OptionSpec> bench_option_specs() {
  // Built once, on the first call. The static vector outlives every span returned, and its names
  // point into kRows' literals.
  static const std::vector<OptionSpec> specs = [] {
    std::vector<OptionSpec> out;
    for (const OptionRow& row : kRows) out.push_back({row.name, row.value_name});
    return out;
  }();
  return specs;
}

int bench_option_values(std::string_view name) {
  // Cuts at '=' so "--chassis-slot=2" finds its row. Returns -1 for an unknown name, 0 for a
  // switch and 1 for an option that takes a value.
  const OptionRow* row = find_row(name.substr(0, name.find('=')));
  if (row == nullptr) return -1;
  return row->value_name.empty() ? 0 : 1;
}

std::string bench_options_help() {
  constexpr size_t kHelpColumn = 26;
  constexpr size_t kWidth = 80;
  std::string text;
  for (const OptionRow& row : kRows) {
    std::string line = "  " + std::string(row.name);
    if (!row.value_name.empty()) line += " " + std::string(row.value_name);
    // The help starts in its column, or on the next line when the name is long.
    if (line.size() + 2 > kHelpColumn) {
      text += line + "\n";
      line.clear();
    }
    // Pads the name's line out to the column, or fills an emptied line with spaces.
    line.resize(kHelpColumn, ' ');
    bool line_has_words = false;
    // Splits the help text at single spaces into words.
    for (size_t start = 0; start < row.help.size();) {
      const size_t space = std::min(row.help.find(' ', start), row.help.size());
      const std::string_view word = row.help.substr(start, space - start);
      start = space + 1;
      // Wraps before a word that would pass column 80. The first word on a line is always placed,
      // so a single word longer than the space still fits on its line.
      if (line_has_words && line.size() + 1 + word.size() > kWidth) {
        text += line + "\n";
        line.assign(kHelpColumn, ' ');
        line_has_words = false;
      }
      if (line_has_words) line += ' ';
      line += word;
      line_has_words = true;
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace phylab::sim
