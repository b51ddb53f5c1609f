#include "bench/bench_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace phylab::sim {

namespace {

using Apply = bool (*)(BenchOptions&, std::string_view value, std::string& error);

struct OptionRow {
  std::string_view name;
  std::string_view value_name;  // empty for a switch
  std::string_view help;
  Apply apply;
};

bool parse_int(std::string_view text, int& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc{} && ptr == end;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_hex_bytes(std::string_view text, Bytes& out) {
  if (text.empty() || text.size() % 2 != 0 || text.size() > 128) return false;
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
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  ReplyFault parsed;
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
  if (parts.size() > count_at + 1) {
    error = "too many ':' parts in '" + std::string(text) + "'";
    return false;
  }
  if (parts.size() == count_at + 1 && parts[count_at] != "all") {
    int frames = 0;
    if (!parse_int(parts[count_at], frames) || frames < 1) {
      error = "the count after ':' must be a positive number or 'all', got '" + std::string(parts[count_at]) + "'";
      return false;
    }
    parsed.frames = frames;
  }
  fault = std::move(parsed);
  return true;
}

// CALL:CODE, CODE a negative library result code.
bool parse_refusal(std::string_view text, ChassisRefusal& refusal, std::string& error) {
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
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::fixed);
  return !text.empty() && ec == std::errc{} && ptr == end && std::isfinite(out);
}

std::string metres(double m) {
  std::ostringstream text;
  text << m << " m";
  return text.str();
}

// One of the four technologies: 100full, 100half, 10full, 10half.
bool parse_mode(std::string_view text, int& speed_mbps, bool& full_duplex) {
  if (text == "100full" || text == "100half") speed_mbps = 100;
  else if (text == "10full" || text == "10half") speed_mbps = 10;
  else return false;
  full_duplex = text.ends_with("full");
  return true;
}

// none | all | forced:MODE | MODE[,MODE...]
bool parse_partner(std::string_view text, LinkPartner& partner, std::string& error) {
  constexpr std::string_view kModes = "100full, 100half, 10full or 10half";
  LinkPartner parsed = partner;
  parsed.present = true;
  if (text == "none") {
    parsed.present = false;
  } else if (text == "all") {
    parsed.autoneg = true;
    parsed.adv_100_full = parsed.adv_100_half = parsed.adv_10_full = parsed.adv_10_half = true;
  } else if (text.starts_with("forced:")) {
    parsed.autoneg = false;
    if (!parse_mode(text.substr(7), parsed.forced_speed_mbps, parsed.forced_full_duplex)) {
      error = "a forced partner runs one mode: " + std::string(kModes) + ", got '" + std::string(text.substr(7)) + "'";
      return false;
    }
  } else {
    parsed.autoneg = true;
    parsed.adv_100_full = parsed.adv_100_half = parsed.adv_10_full = parsed.adv_10_half = false;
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
  partner = parsed;
  return true;
}

// What only the options together can get wrong, named by the option to change.
std::string check_dut_scenario(const PhyScenario& s) {
  if (s.fault != CableFault::none && !s.cable_present) return "--fault: a cable fault needs a cable, but --no-cable is set";
  if (s.fault != CableFault::none && s.fault_distance_m > s.cable_length_m)
    return "--fault-distance: " + metres(s.fault_distance_m) + " lies beyond the end of the " +
           metres(s.cable_length_m) + " cable (--cable-length)";
  const std::string why = check_scenario(s);
  return why.empty() ? why : "DUT cable or partner: " + why;
}

constexpr std::string_view kFaultHelp =
    "no-reply, short-reply (last byte missing) or extra:HEX (bytes added),\n"
    "                          each optionally :COUNT read replies (default all)";

const OptionRow kRows[] = {
    {"--pacing", "", "answer at the real line rate (460800 baud, 8N1)",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.pacing = true;
       return true;
     }},
    {"--serial-link", "PATH", "keep a symbolic link to the board's serial device at PATH",
     [](BenchOptions& o, std::string_view v, std::string& error) {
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
       if (!parse_int(v, n) || n < 1 || n > 4) {
         error = "expected a slot from 1 to 4, got '" + std::string(v) + "'";
         return false;
       }
       o.chassis_slot = n;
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
       if (!parse_refusal(v, refusal, error)) return false;
       o.chassis_refusals.push_back(std::move(refusal));
       return true;
     }},
    {"--no-cable", "", "DUT: nothing plugged into its jack",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.dut_scenario.cable_present = false;
       return true;
     }},
    {"--cable-length", "M", "DUT: cable length in metres, 0 to 300 (default 30)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       double m = 0;
       if (!parse_double(v, m) || m < 0 || m > kMaxCableMetres) {
         error = "expected metres from 0 to 300, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.cable_length_m = m;
       return true;
     }},
    {"--fault", "KIND", "DUT cable fault: none, open, short or crossed (pair A wired to B)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       if (v == "none") o.dut_scenario.fault = CableFault::none;
       else if (v == "open") o.dut_scenario.fault = CableFault::open;
       else if (v == "short") o.dut_scenario.fault = CableFault::short_circuit;
       else if (v == "crossed") o.dut_scenario.fault = CableFault::crossed_pairs;
       else {
         error = "expected none, open, short or crossed, got '" + std::string(v) + "'";
         return false;
       }
       return true;
     }},
    {"--fault-distance", "M", "DUT: metres from the jack to the fault, 0 up to the cable length (default 0)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       double m = 0;
       if (!parse_double(v, m) || m < 0 || m > kMaxCableMetres) {
         error = "expected metres from 0 to the cable length, got '" + std::string(v) + "'";
         return false;
       }
       o.dut_scenario.fault_distance_m = m;
       return true;
     }},
    {"--partner", "WHAT",
     "DUT link partner: none, all (default), a list such as 100full,10half\n"
     "                          (what it advertises) or forced:MODE (e.g. forced:10half)",
     [](BenchOptions& o, std::string_view v, std::string& error) {
       return parse_partner(v, o.dut_scenario.partner, error);
     }},
    {"--partner-echo", "", "DUT: the partner sends every frame straight back",
     [](BenchOptions& o, std::string_view, std::string&) {
       o.dut_scenario.partner.echo = true;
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
};

const OptionRow* find_row(std::string_view name) {
  for (const OptionRow& row : kRows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

BenchOptionsResult parse_bench_options(const std::vector<std::string>& args, BenchOptions defaults) {
  BenchOptionsResult result;
  result.options = std::move(defaults);
  auto fail = [&](std::string text) {
    result.ok = false;
    result.error = std::move(text);
    return result;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      result.rest.insert(result.rest.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
      break;
    }
    const size_t eq = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, eq);
    const OptionRow* row = arg.starts_with("--") ? find_row(name) : nullptr;
    if (row == nullptr) {
      result.rest.push_back(arg);
      continue;
    }
    std::string_view value;
    if (row->value_name.empty()) {
      if (eq != std::string::npos) return fail(std::string(name) + " takes no value");
    } else if (eq != std::string::npos) {
      value = std::string_view(arg).substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail(std::string(name) + " needs a value (" + std::string(row->value_name) + ")");
    }
    std::string why;
    if (!row->apply(result.options, value, why)) return fail(std::string(name) + ": " + why);
  }
  if (std::string why = check_dut_scenario(result.options.dut_scenario); !why.empty()) return fail(std::move(why));
  return result;
}

int bench_option_values(std::string_view name) {
  const OptionRow* row = find_row(name.substr(0, name.find('=')));
  if (row == nullptr) return -1;
  return row->value_name.empty() ? 0 : 1;
}

std::string bench_options_help() {
  std::string text;
  for (const OptionRow& row : kRows) {
    std::string left = "  " + std::string(row.name);
    if (!row.value_name.empty()) left += " " + std::string(row.value_name);
    if (left.size() < 26) left.resize(26, ' ');
    else left += "  ";
    text += left + std::string(row.help) + "\n";
  }
  return text;
}

}  // namespace phylab::sim
