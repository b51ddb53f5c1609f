// registers: the Registers page's list as a whole (dump, save, restore,
// diff) and one register (read, decode).
#include <algorithm>
#include <cstdio>

#include "cli/command_args.h"
#include "cli/command_result.h"
#include "cli/page_commands.h"
#include "registers/registers_page.h"
#include "registers/register_dump.h"
#include "registers/register_map.h"
#include "report/result_json.h"
#include "util/atomic_file.h"
#include "util/output_paths.h"
#include "util/whole_file_read.h"

namespace phylab::cli {

namespace {

// A one-bit field (high equals low) prints its value in decimal, such as "1"; a wider field prints
// in uppercase hex, so a field holding 6 shows as "0x6". Sixteen bytes hold "0x" plus the eight
// hex digits of any 32-bit unsigned value.
std::string field_value_text(const RegisterField& field, unsigned value) {
  if (field.high == field.low) return std::to_string(value);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

// One register and, for a direct register, its fields decoded with the
// register list's names.
void show_register(CommandResult& result, uint16_t address, std::optional<uint16_t> value) {
  // In JSON the register goes out whole through write_register, and no field lines are written;
  // everything below builds the plain-text rows only.
  if (result.json()) {
    write_register(result.doc(), address, value);
    return;
  }
  const std::vector<RegisterField> fields = register_fields(address);
  const std::string name = register_display_name(address);
  const std::string hex = register_address_hex(address);
  // A register without a name of its own has a display name equal to its hex address, so the
  // address is printed once rather than twice. With no value the line ends in "N/A" and no fields
  // follow.
  result.line((name == hex ? hex : hex + " " + name) + " " + (value ? register_value_hex(*value) : "N/A"));
  if (!value) return;
  // Field names are padded to the longest one so that the values line up: with fields named
  // "SPEED" and "DUPLEX" the width is 6.
  size_t width = 0;
  for (const RegisterField& field : fields) width = std::max(width, field.name.size());
  for (const RegisterField& field : fields) {
    char line[160];
    // Bits text is padded to 6 columns, access to 4 and the name to the computed width. snprintf
    // cuts a row longer than 159 characters instead of overrunning the buffer.
    std::snprintf(line, sizeof line, "  %-6s %-4s %-*s %s", field.bits_text().c_str(), field.access.c_str(),
                  static_cast<int>(width), field.name.c_str(), field_value_text(field, field.value_of(*value)).c_str());
    result.line(line);
  }
}

// The page's "Read all registers", traced: every register of the list.
RegisterDump read_all(CommandContext& context, RegisterTrace& trace) {
  // The click performs the reads through the trace, and the dump is then built from what the trace
  // recorded for each address from 0 to kDirectRegisterCount - 1. An address with no recorded
  // value keeps an empty value and shows as N/A.
  RegistersPage page(trace, context.session.register_image());
  page.read_all_click();
  RegisterDump dump;
  for (int address = 0; address < kDirectRegisterCount; ++address) {
    dump.push_back({static_cast<uint16_t>(address), trace.read_value(static_cast<uint16_t>(address))});
  }
  return dump;
}

void show_dump(CommandResult& result, const RegisterDump& dump) {
  // JSON puts the registers in an array under "dump", and show_register writes each element; the
  // array is closed after the loop.
  if (result.json()) result.doc().key("dump").begin_array();
  for (const DumpEntry& entry : dump) show_register(result, entry.address, entry.value);
  if (result.json()) result.doc().end_array();
}

int registers_dump(CommandContext& context) {
  // Each register access goes through the trace, so the reads made by the page can be attached to
  // the result by add_trace.
  RegisterTrace trace(context.session.register_access());
  const RegisterDump dump = read_all(context, trace);
  CommandResult result(context, "registers dump");
  show_dump(result, dump);
  result.add_trace(trace);
  return result.finish();
}

// The page's "Read register" for the typed address.
int registers_read(CommandContext& context, uint16_t address) {
  // The address is set as the page's typed text, just as a user would enter it, before the click.
  // The value shown is whatever the trace recorded for that address.
  RegisterTrace trace(context.session.register_access());
  RegistersPage page(trace, context.session.register_image());
  page.set_address_text(register_address_text(address));
  page.read_one_click();
  CommandResult result(context, "registers read");
  if (result.json()) result.doc().key("register");
  show_register(result, address, trace.read_value(address));
  result.add_trace(trace);
  return result.finish();
}

// Decodes the value given on the command line without touching the PHY: no trace is created, and
// its parser sets needs to nothing.
int registers_decode(CommandContext& context, uint16_t address, uint16_t value) {
  CommandResult result(context, "registers decode");
  if (result.json()) result.doc().key("register");
  show_register(result, address, value);
  return result.finish();
}

// The dump is read before the file is written. A write failure becomes an error on the result,
// while the JSON and trace are still produced.
int registers_save(CommandContext& context, const std::string& file) {
  RegisterTrace trace(context.session.register_access());
  const RegisterDump dump = read_all(context, trace);
  CommandResult result(context, "registers save");
  // Written beside the old file and renamed over it: a full disk keeps the
  // older dump whole instead of leaving half of the new one.
  const std::string why = write_file_atomically(file, format_dump_file(dump));
  // write_file_atomically returns an empty reason on success.
  const bool written = why.empty();
  if (result.json()) {
    result.doc().field("file", file).field("saved", written);
  } else if (written) {
    result.labelled("Saved to", file);
  }
  if (!written) result.error("the dump file was not saved: " + why);
  if (result.json()) show_dump(result, dump);  // the text is the file itself
  result.add_trace(trace);
  return result.finish();
}

int registers_restore(CommandContext& context, const std::string& file, const RegisterDump& saved) {
  RegisterTrace trace(context.session.register_access());
  // restore_register_dump writes through the trace and returns one step per register it wrote,
  // giving the written value, whether the write succeeded and the value read back.
  const std::vector<RestoreStep> steps = restore_register_dump(trace, saved);
  CommandResult result(context, "registers restore");
  result.member("file", "Restored from", file);
  if (result.json()) result.doc().key("restored").begin_array();
  for (const RestoreStep& step : steps) {
    if (result.json()) {
      result.doc()
          .begin_object()
          .field("address", step.address)
          .field("name", register_display_name(step.address))
          .field("written", step.written)
          .field("write_ok", step.write_ok)
          .field("read_back", step.read_back)
          .field("verified", step.verified())
          .end_object();
    } else {
      result.line(register_address_hex(step.address) + " " + register_display_name(step.address) + ": wrote " +
                  register_value_hex(step.written) + ", read back " +
                  (step.read_back ? register_value_hex(*step.read_back) : std::string("N/A")) +
                  (step.verified() ? "" : " (differs)"));
    }
    // A difference is reported only when the write succeeded and a read-back exists. A failed
    // write or a missing read-back still shows in that step's own line, but it does not produce
    // this error.
    if (step.write_ok && step.read_back && !step.verified()) {
      result.error(register_display_name(step.address) + " reads back " + register_value_hex(*step.read_back) +
                       " after writing " + register_value_hex(step.written),
                   step.address);
    }
  }
  // A second pass lists the file's entries that were left alone: those with a reason from
  // restore_skip_reason, or with no value in the file. An entry with neither reason is one that
  // was restored, and the continue skips it.
  if (result.json()) result.doc().end_array().key("skipped").begin_array();
  for (const DumpEntry& entry : saved) {
    std::string reason = restore_skip_reason(entry.address);
    if (reason.empty() && !entry.value) reason = "unread in the file";
    if (reason.empty()) continue;
    if (result.json()) {
      result.doc()
          .begin_object()
          .field("address", entry.address)
          .field("name", register_display_name(entry.address))
          .field("reason", reason)
          .end_object();
    } else {
      result.line(register_address_hex(entry.address) + " " + register_display_name(entry.address) +
                  ": left alone (" + reason + ")");
    }
  }
  if (result.json()) result.doc().end_array();
  result.add_trace(trace);
  return result.finish();
}

int registers_diff(CommandContext& context, const std::string& file, const RegisterDump& saved) {
  RegisterTrace trace(context.session.register_access());
  // The PHY is read now and compared with the file; diff_register_dumps yields one entry per
  // register that differs, each carrying its own field-level differences.
  const RegisterDump now = read_all(context, trace);
  const std::vector<DumpDifference> differences = diff_register_dumps(saved, now);
  CommandResult result(context, "registers diff");
  result.member("file", "Compared with", file);
  if (result.json()) result.doc().field("identical", differences.empty()).key("differences").begin_array();
  // Either side of a difference may lack a value, for example when a register was unread; that
  // side shows as N/A.
  auto hex = [](const std::optional<uint16_t>& v) { return v ? register_value_hex(*v) : std::string("N/A"); };
  for (const DumpDifference& d : differences) {
    if (result.json()) {
      JsonWriter& doc = result.doc();
      doc.begin_object()
          .field("address", d.address)
          .field("name", register_display_name(d.address))
          .field("saved", d.saved)
          .field("now", d.now);
      doc.key("fields").begin_array();
      for (const FieldDifference& f : d.fields) {
        doc.begin_object()
            .field("bits", f.field.bits_text())
            .field("name", f.field.name)
            .field("access", f.field.access)
            .field("saved", f.saved)
            .field("now", f.now)
            .end_object();
      }
      doc.end_array().end_object();
    } else {
      result.line(register_address_hex(d.address) + " " + register_display_name(d.address) + ": saved " +
                  hex(d.saved) + ", now " + hex(d.now));
      for (const FieldDifference& f : d.fields) {
        result.line("  " + f.field.bits_text() + " " + f.field.access + " " + f.field.name + ": " +
                    field_value_text(f.field, f.saved) + " -> " + field_value_text(f.field, f.now));
      }
    }
  }
  if (result.json()) {
    result.doc().end_array();
  } else if (differences.empty()) {
    result.line("The PHY matches the saved dump.");
  }
  result.add_trace(trace);
  // Any failure of the command itself wins over the comparison. Otherwise a run with no
  // differences returns kExitOk and a run with differences returns kExitFailed.
  const int status = result.finish();
  if (status != kExitOk) return status;
  // The PHY differs from the saved dump: 1, as diff(1) says it.
  return differences.empty() ? kExitOk : kExitFailed;
}

// A dump file read now, before anything is connected: a file that cannot be
// read or parsed is a usage error.
std::string load_dump(const std::string& file, RegisterDump& dump) {
  // The dump argument is left untouched on any failure; success returns an empty string.
  const WholeFileText text = read_whole_file(file, "the dump file");
  if (!text.ok) return text.error;
  const DumpParse parsed = parse_dump_file(text.text);
  if (!parsed.ok) return "the dump file '" + file + "' is not usable: " + parsed.error;
  dump = parsed.dump;
  return {};
}

}  // namespace

// Each subcommand is checked fully at parse time and stored as a closure in o.action that captures
// the parsed values, so nothing reaches the PHY until the action runs with a connected context.
// Either the global --json or the command's own --json turns on JSON.
std::string parse_registers_args(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  if (std::string e = a.read("registers", args, {}); !e.empty()) return e;
  o.json = o.json || a.json();
  const auto& words = a.words();
  if (words.empty()) return "registers needs dump, read, decode, save, restore or diff";
  const std::string& sub = words.front();
  // words still holds the subcommand, so count arguments means count + 1 words: "decode PHYID1
  // 0x796D" is three words for two arguments.
  auto arity = [&](size_t count, const char* what) -> std::string {
    if (words.size() == count + 1) return {};
    return "registers " + sub + " takes " + what;
  };

  if (sub == "dump") {
    if (std::string e = arity(0, "no arguments"); !e.empty()) return e;
    o.action = registers_dump;
  } else if (sub == "read" || sub == "decode") {
    const bool decode = sub == "decode";
    if (std::string e = arity(decode ? 2 : 1, decode ? "NAME-OR-ADDRESS VALUE" : "NAME-OR-ADDRESS"); !e.empty())
      return e;
    std::string why;
    const auto address = find_register(words[1], &why);
    if (!address) return "registers " + sub + ": " + why;
    if (decode) {
      const auto value = parse_register_value(words[2]);
      if (!value) return "registers decode: '" + words[2] + "' is not a 16-bit value in hex (0x796D)";
      const uint16_t reg = *address;
      const uint16_t v = *value;
      // Only decode changes needs; every other subcommand leaves o.needs as it was.
      o.needs = CommandNeeds::nothing;
      o.action = [reg, v](CommandContext& c) { return registers_decode(c, reg, v); };
    } else {
      const uint16_t reg = *address;
      o.action = [reg](CommandContext& c) { return registers_read(c, reg); };
    }
  } else if (sub == "save") {
    if (std::string e = arity(1, "one FILE"); !e.empty()) return e;
    const std::string file = words[1];
    // Before anything connects: a file that cannot be written costs nothing.
    if (std::string e = check_output_files({{"registers save", file}}); !e.empty()) return e;
    o.action = [file](CommandContext& c) { return registers_save(c, file); };
  } else if (sub == "restore" || sub == "diff") {
    if (std::string e = arity(1, "one FILE"); !e.empty()) return e;
    const std::string file = words[1];
    RegisterDump dump;
    // restore and diff read and parse the file here, and the closure holds its own copy of the
    // parsed dump. A missing or malformed file therefore fails before any connection, and the file
    // is not read a second time.
    if (std::string e = load_dump(file, dump); !e.empty()) return e;
    if (sub == "restore") {
      o.action = [file, dump](CommandContext& c) { return registers_restore(c, file, dump); };
    } else {
      o.action = [file, dump](CommandContext& c) { return registers_diff(c, file, dump); };
    }
  } else {
    return "registers: expected dump, read, decode, save, restore or diff, got '" + sub + "'";
  }
  return {};
}

}  // namespace phylab::cli
