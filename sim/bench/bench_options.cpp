#include "bench/bench_options.h"

#include <charconv>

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
  return result;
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
