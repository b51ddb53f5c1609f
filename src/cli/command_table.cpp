/*
 * Holds the static table of the sixteen commands and three lookups over it. Each row pairs a name
 * with its --help text, what must be connected for it (board, chassis or nothing), and the
 * function that reads its arguments. The parse functions are declared in the command headers
 * included here. find_command selects a row by its exact name, command_table hands out all rows
 * for --help, and command_names builds the list an error message can show.
 */
#include "cli/command_table.h"

#include "cli/benches_command.h"
#include "cli/page_commands.h"
#include "cli/report_command.h"
#include "cli/results_command.h"

namespace phylab::cli {

namespace {

// One row per command, in --help order.  Usage text: the synopsis at two
// blanks, the description at 26.
const CommandSpec kCommands[] = {
    {"run",
     "  run SCRIPT [--output FILE] [--append] [--lf]\n"
     "                          run a script file; results go to standard output and,\n"
     "                          with --output, to FILE (emptied first unless --append);\n"
     "                          a line ends at CR LF or CR, with --lf at LF too\n",
     CommandNeeds::board, parse_run_args},
    {"shell",
     "  shell LINE [LINE ...]   type each LINE into the shell, in order\n",
     CommandNeeds::board, parse_shell_args},
    {"repl",
     "  repl                    an interactive shell on the terminal, prompt \">\";\n"
     "                          Up and Down recall earlier lines (kept between sessions),\n"
     "                          Ctrl-R searches them; Left, Right, Home, End, Ctrl-A,\n"
     "                          Ctrl-E, Backspace and Delete edit; Ctrl-D, exit or quit end it\n",
     CommandNeeds::board, parse_repl_args},
    {"summary",
     "  summary [--watch SECONDS]\n"
     "                          the Summary page: link, speed, duplex, pair swap,\n"
     "                          interface, power mode, advertisement, partner, PHY address;\n"
     "                          --watch refreshes every SECONDS until Ctrl-C\n",
     CommandNeeds::chassis, parse_summary_args},
    {"settings",
     "  settings                the Settings page's read-back: what the PHY runs\n"
     "  settings set [--auto | --forced] [--speed 100|10] [--duplex full|half]\n"
     "               [--cable mdi|mdix|auto] [--mii | --rmii]\n"
     "               [--power normal|ieee|active-sleep|passive-sleep]\n"
     "                          change the given options and Update them, as on the\n"
     "                          page; only the groups given are written, the others\n"
     "                          keep what the PHY runs.  --auto, --forced, --speed and\n"
     "                          --duplex write the advertisement and BMCR: with\n"
     "                          auto-negotiation on this restarts it; --cable, --mii,\n"
     "                          --rmii and --power do not\n",
     CommandNeeds::chassis, parse_settings_args},
    {"hw-reset",
     "  hw-reset                the Settings page's HW Reset\n",
     CommandNeeds::chassis, parse_hw_reset_args},
    {"power",
     "  power [normal|ieee|active-sleep|passive-sleep]\n"
     "                          the power mode; with a mode, set it first\n",
     CommandNeeds::chassis, parse_power_args},
    {"loopback",
     "  loopback [MODE [--tx-enable]]\n"
     "                          the loopback mode; with MODE (normal, pcs-input,\n"
     "                          pcs-output, digital, analog, reverse, mii) set it as\n"
     "                          the page's Update does; --tx-enable goes with mii\n",
     CommandNeeds::chassis, parse_loopback_args},
    {"prbs",
     "  prbs start [--length N] [--gap N] | stop | clear | status [--watch SECONDS]\n"
     "                          the PHY's PRBS generator and checker: start (packet\n"
     "                          length 5 to 2047 bytes, gap 1 to 255; unless given,\n"
     "                          the ones the PHY holds), stop, clear the page's error\n"
     "                          count, or the generator, the checker, error count and\n"
     "                          byte estimate (status writes nothing while the\n"
     "                          generator is stopped)\n",
     CommandNeeds::chassis, parse_prbs_args},
    {"cable-length",
     "  cable-length            the CD page's cable length measurement (ALCD)\n",
     CommandNeeds::chassis, parse_cable_length_args},
    {"tdr",
     "  tdr [--average]         the CD page's reflectometry test; --average takes six\n"
     "                          pulses instead of one\n",
     CommandNeeds::chassis, parse_tdr_args},
    {"traffic",
     "  traffic start [--mode continuous|burst] [--count 1|10|100|1000]\n"
     "                [--pattern AA|55|FF|00|RAND|INCR|DECR] [--length 64|650|1514]\n"
     "        | stop | counters [--clear | --watch SECONDS]\n"
     "                          the chassis packet generator (defaults: continuous,\n"
     "                          count 1, pattern AA, length 64) and its counters;\n"
     "                          --clear clears them after reading\n",
     CommandNeeds::chassis, parse_traffic_args},
    {"registers",
     "  registers dump | read NAME-OR-ADDRESS | decode NAME-OR-ADDRESS VALUE\n"
     "          | save FILE | restore FILE | diff FILE\n"
     "                          the register list: every register decoded field by\n"
     "                          field; one register by name (BMSR) or hex address;\n"
     "                          decode a value without the PHY; save a dump file; write\n"
     "                          its writable registers back and read each back; compare\n"
     "                          the PHY with it field by field (diff exits 1 when they\n"
     "                          differ, as diff(1))\n",
     CommandNeeds::chassis, parse_registers_args},
    {"report",
     "  report [--json] [--json-file FILE] [--html FILE] [--only SECTIONS | --skip SECTIONS]\n"
     "         [--limits FILE] [--prbs-seconds S] [--frames N] [--traffic-path auto|echo|loopback]\n"
     "         [--serial SN [--station NAME] [--operator NAME] [--results URL]]\n"
     "                          the bring-up report: every check of the pages, judged;\n"
     "                          the summary (or with --json the JSON) on standard output,\n"
     "                          progress on standard error; FILE - is standard output;\n"
     "                          SECTIONS of identity,link,settings,prbs,cable_length,\n"
     "                          reflectometry,traffic,registers; the PHY's registers are\n"
     "                          put back, also after Ctrl-C, SIGTERM or SIGHUP (exit 130;\n"
     "                          a second one skips the waits left, a third ends at once\n"
     "                          with exit 5: the PHY not put back); exit 3 when a section\n"
     "                          failed, 4 when one could not be measured; --serial SN\n"
     "                          stores the record (--station NAME, --operator NAME;\n"
     "                          --results FILE|postgresql://... , default results.sqlite\n"
     "                          in the data folder; a server out of reach keeps it in\n"
     "                          the station's file for results sync)\n",
     CommandNeeds::chassis, parse_report_command},
    {"results",
     "  results list [--serial SN] [--station S] [--since T] [--verdict pass|fail|incomplete]\n"
     "               [--limit N]\n"
     "        | show ID|SN | yield [--by station|day|limits] | pareto | sync\n"
     "        | export [the filters of list] [--junit FILE] [--csv FILE] | html FILE\n"
     "        [--results URL]\n"
     "                          the stored records: a list (--limit: the newest N);\n"
     "                          one record whole or a board's history; first-pass and\n"
     "                          final yield (boards, judged runs only); sections and\n"
     "                          reasons ranked by the boards they failed; export as\n"
     "                          JUnit XML or CSV (one row per measurement); a page with\n"
     "                          yield, Pareto and distributions; sync sends the records\n"
     "                          the station kept while its server was out of reach\n",
     CommandNeeds::nothing, parse_results_command},
    {"benches",
     "  benches [NAME ...] [--no-check] [--timeout SECONDS]\n"
     "                          the benches of the bench file (see --bench), each\n"
     "                          checked at once in a process of its own: the board\n"
     "                          answers on its port, the chassis at its address, the\n"
     "                          PHY is found on the slot; a check still running after\n"
     "                          SECONDS (default 10) is named; exit 1 when a bench\n"
     "                          failed a check\n",
     CommandNeeds::nothing, parse_benches_command},
};

}  // namespace

// The span views the static array itself, so it stays valid for the whole run and keeps the
// table's order.
std::span<const CommandSpec> command_table() { return kCommands; }

// A linear search comparing whole names exactly, case included; an unknown or shortened name gives
// nullptr, which the caller must check before using the row. No name appears twice in the table,
// so the first match is the only one.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string command_names() {
  std::string text;
  // The separator goes before every name but the first, decided by the text still being empty;
  // this works because no name in the table is empty. The result starts "run, shell, repl" and has
  // no trailing comma.
  for (const CommandSpec& command : kCommands) text += (text.empty() ? "" : ", ") + std::string(command.name);
  return text;
}

}  // namespace phylab::cli
