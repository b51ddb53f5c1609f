/*
 * Holds the command reference as two constant tables, one for script lines and one for the shell,
 * and turns them into plain text. script_reference_text writes a fixed introduction, then renders
 * each table: a heading whenever the section changes, each usage in a left column, and its
 * description wrapped to its right. The table functions give the same rows to other callers,
 * examples included, which render does not print.
 */
#include "script/script_reference.h"

#include <algorithm>

#include "util/version.h"

namespace phylab {

namespace {

// Section names of the rows below; render writes each one as a heading.
constexpr std::string_view kPhy = "PHY registers";
constexpr std::string_view kBits = "Read-modify-write, new = (old AND Mask) OR Bits";
constexpr std::string_view kFpga = "FPGA and its RAM";
constexpr std::string_view kPoll = "Polling until (value AND Mask) is not 0; times in ms (dec)";
constexpr std::string_view kFlow = "Flow";

// Rows of one section must stay together: render compares each row's section only with the row
// before it, so a section split by another would get its heading twice.
constexpr ScriptCommandHelp kScriptCommands[] = {
    {kPhy, "rd <Reg>", "read the DUT (through the chassis once it is set up)", "rd 2"},
    {kPhy, "wd <Reg> <Data>", "write the DUT (the same path)", "wd 4 1E1"},
    {kPhy, "rt <Reg>", "read the TS core", "rt 2"},
    {kPhy, "wt <Reg> <Data>", "write the TS core", "wt 4 1E1"},
    {kPhy, "rdt <Reg>", "read the DUT, then the TS core", "rdt 2"},
    {kPhy, "wdt <Reg> <Data>", "write the DUT, then the TS core", "wdt 4 1E1"},
    {kPhy, "rdm <Reg>", "read the DUT with its own selector (file)", "rdm 2"},
    {kPhy, "wdm <Reg> <Data>", "write the DUT with its own selector", "wdm 4 1E1"},
    {kPhy, "rtm <Reg>", "read the TS core with its own selector (file)", "rtm 2"},
    {kPhy, "wtm <Reg> <Data>", "write the TS core with its own selector", "wtm 4 1E1"},
    {kPhy, "rdtm <Reg>", "both cores, each with its own selector (file)", "rdtm 2"},
    {kPhy, "wdtm <Reg> <Data>", "both cores, each with its own selector", "wdtm 4 1E1"},
    {kPhy, "set_core_dut <Selector (dec)>", "the DUT's own selector", "set_core_dut 0"},
    {kPhy, "set_core_ts <Selector (dec)>", "the TS core's own selector", "set_core_ts 0"},
    {kPhy, "rpid <Phy (dec)> <Reg>", "read the PHY at that address (file)", "rpid 1 2"},
    {kPhy, "wpid <Phy (dec)> <Reg> <Data>", "write the PHY at that address", "wpid 1 4 1E1"},
    {kPhy, "rdp, wdp, wtp", "taken from older scripts; they do nothing", "rdp 2"},
    {kBits, "wbd <Reg> <Mask> <Bits>", "the DUT, with its own selector", "wbd 4 FFFF 0"},
    {kBits, "wbd0, wbd1 <Reg> <Mask> <Bits>", "the DUT, selector 0 or 1", "wbd0 4 FFFF 0"},
    {kBits, "wbt <Reg> <Mask> <Bits>", "the TS core, with its own selector", "wbt 4 FFFF 0"},
    {kBits, "wbt0, wbt1 <Reg> <Mask> <Bits>", "the TS core, selector 0 or 1", "wbt1 4 FFFF 0"},
    {kBits, "wbf <Addr> <Mask> <Bits>", "an FPGA register", "wbf 4 FFFF 0"},
    {kFpga, "rf <Addr>", "read an FPGA register", "rf 0"},
    {kFpga, "wf <Addr> <Value>", "write an FPGA register", "wf 4 0"},
    {kFpga, "rburst <Addr> <Count (dec)>", "read Count values in one USB burst (file)", "rburst 0 4"},
    {kFpga, "rram <Addr>", "read the FPGA RAM", "rram 0"},
    {kFpga, "wram, wram0 <Addr> <Data>", "write RAM bank 0", "wram 0 1234"},
    {kFpga, "wram1 <Addr> <Data>", "write RAM bank 1", "wram1 0 1234"},
    {kFpga, "usbnum <Device 1 to 4 (dec)>", "the USB device bursts use", "usbnum 1"},
    {kPoll, "polld <Reg> <Mask> <Interval> <Timeout>",
     "the DUT, with its own selector (file): Polling <line> : N Readings, or Polling <line> : Timeout", "polld 1 4 10 100"},
    {kPoll, "polld0, polld1, pollt, pollt0, pollt1", "as polld: the DUT or the TS core, selector 0, 1 or its own",
     "pollt0 1 4 10 100"},
    {kPoll, "pollf <Addr> <Mask> <Interval> <Timeout>", "an FPGA register (file)", "pollf 0 1 10 100"},
    {kFlow, "delay <Time in ms (dec)>", "wait, with the window's events running", "delay 10"},
    {kFlow, "loop <Count (dec)>", "repeat the lines up to endloop Count times", "loop 2\nrd 1\nendloop"},
    {kFlow, "endloop", "ends the loop: a line holding endloop in lower case", ""},
    {kFlow, "runscript \"<Script file>\"", "run another script here", ""},
    {kFlow, "echo <Text>", "write Text to the output file", "echo checked"},
    {kFlow, "// <Comment>", "a line that does nothing", "// a comment"},
};

constexpr std::string_view kShell = "Shell commands (after the prompt >, then Enter)";

constexpr ScriptCommandHelp kShellCommands[] = {
    {kShell, "rd <Reg>, wd <Reg> <Data>", "read or write the DUT", ""},
    {kShell, "rt <Reg>, wt <Reg> <Data>", "read or write the TS core", ""},
    {kShell, "rf <Addr>, wf <Addr> <Value>", "read or write an FPGA register", ""},
    {kShell, "rpid <Phy (dec)> <Reg>", "read the PHY at that address", ""},
    {kShell, "wpid <Phy (dec)> <Reg> <Data>", "write the PHY at that address", ""},
    {kShell, "resetdut, resetts", "software reset (BMCR bit 15) of the DUT or the TS core", ""},
    {kShell, "runscript \"<Script file>\"", "run a script", ""},
    {kShell, "Up, Down", "recall earlier lines", ""},
};

// The reference's lines wrap before this column.
constexpr size_t kWidth = 79;

// column is where descriptions start. text is only appended to, so several tables can go into one
// reference.
void render(std::string& text, std::span<const ScriptCommandHelp> rows, size_t column) {
  std::string_view section;
  for (const ScriptCommandHelp& row : rows) {
    if (row.section != section) {
      section = row.section;
      text += "\n" + std::string(section) + ":\n";
    }
    std::string line = "  " + std::string(row.usage);
    // A usage that would leave fewer than two spaces before the column goes on its own line, and
    // its description starts on the next line under the column. With column 40, a usage of 37
    // characters (39 with the indent) moves; one of 36 stays and gets two spaces of padding.
    if (line.size() + 2 > column) {
      text += line + "\n";
      line.clear();
    }
    line.resize(column, ' ');
    // The text wraps at kWidth, each further line under the first.
    size_t at = 0;
    const std::string_view what = row.what;
    while (at < what.size()) {
      size_t end = what.size();
      // The rest of the text is taken whole when it fits before kWidth. Otherwise the cut is the
      // last space within the room up to kWidth, or within 10 characters when the column leaves no
      // more than that.
      if (column + (end - at) > kWidth) {
        // Take column 40 and a 50-character text whose last space at or before index 39 is at 35.
        // The first line takes 35 characters, and the remaining 14 fit on the next line.
        const size_t space = what.rfind(' ', at + (kWidth > column + 10 ? kWidth - column : 10));
        // A word longer than the room has no space to cut at. It is kept whole and the line runs
        // past kWidth, ending at the next space or at the end of the text.
        end = space != std::string_view::npos && space > at ? space : what.find(' ', at);
        if (end == std::string_view::npos) end = what.size();
      }
      text += line + std::string(what.substr(at, end - at)) + "\n";
      line.assign(column, ' ');
      // One space after the cut is skipped, so the continuation starts at the next word.
      at = end < what.size() ? end + 1 : end;
    }
  }
}

}  // namespace

// Both return views of static arrays, which stay valid for the whole program.
std::span<const ScriptCommandHelp> script_command_table() { return kScriptCommands; }
std::span<const ScriptCommandHelp> shell_command_table() { return kShellCommands; }

std::string script_reference_text(int column) {
  // column is at least 8; a smaller or negative value is raised to 8.
  const size_t width = static_cast<size_t>(std::max(column, 8));
  std::string text = std::string(kChipName) +
                     " script commands (phylab-cli run, the window's Scripting page)\n"
                     "\n"
                     "One command per line; a line ends at CR LF or CR.  Words are divided by\n"
                     "spaces, in upper or lower case.  Numbers are hex (1 to 8 digits) unless\n"
                     "marked (dec).  Results read  <line> = <value in hex>  and go to the shell\n"
                     "and the output file; (file): to the output file only.  A line the engine\n"
                     "cannot take is reported as  Script Error: <line>.\n";
  // Script commands come first, then the shell's. Each table's first heading is preceded by a
  // blank line, because render starts every heading with a line end.
  render(text, kScriptCommands, width);
  render(text, kShellCommands, width);
  return text;
}

}  // namespace phylab
