#include "script/interactive_shell.h"

#include <vector>

#include "phy/register_addresses.h"
#include "script/script_text.h"
#include "util/hex_text.h"

namespace phylab {

namespace {

const char* const kWrongFormatText = "Wrong command format";
const char* const kWrongFormat = "Wrong command format\r\n";
const char* const kNotFound = "Command not found\r\n";

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

InteractiveShell::InteractiveShell(ScriptEngine& engine, ShellTranscript& transcript)
    : engine_(engine), transcript_(transcript) {}

bool InteractiveShell::key_down(ShellKey key) {
  switch (key) {
    case ShellKey::Enter:
      if (!enter()) return true;
      break;
    case ShellKey::Up:
      transcript_.caret_to_end();
      recall_history(HistoryDirection::Older);
      break;
    case ShellKey::Down:
      transcript_.caret_to_end();
      recall_history(HistoryDirection::Newer);
      break;
    case ShellKey::Left:
    case ShellKey::Right:
      transcript_.caret_to_end();
      break;
    case ShellKey::Other:
      break;
  }
  drop_stray_line_break();
  return key != ShellKey::Other;
}

// False when nothing was run (no command on the last line).
bool InteractiveShell::enter() {
  transcript_.caret_to_end();
  const std::string& text = transcript_.text();
  if (text.empty()) return false;
  const size_t cr = text.rfind('\r');
  std::string command = cr == std::string::npos ? text : text.substr(cr + 1);
  if (command == "\n") {
    // A line break left at the end: take it out, run nothing.
    transcript_.set_text(text.substr(0, text.size() - 2));
    return false;
  }
  if (!command.empty() && command[0] == '\n') command.erase(0, 1);
  if (!command.empty() && command[0] == '>') command.erase(0, 1);
  if (command.empty()) return false;

  // End the typed line, so the answer and any script output start on lines
  // of their own.
  transcript_.set_text(transcript_.text() + "\r\n");
  std::string answer = execute_shell_command(command);
  if (ends_with(answer, "\r\n")) answer.resize(answer.size() - 2);

  const std::string& now = transcript_.text();
  if (!answer.empty()) {
    transcript_.append_to_shell(answer, false);
  } else if (ends_with(now, "\r\n")) {
    transcript_.set_text(now + ">");
  } else if (!ends_with(now, "\r\n>")) {
    transcript_.append_to_shell("", false);
  }
  transcript_.AddToHistory(command);
  engine_.flush_output();  // a typed line is a batch of its own
  return true;
}

void InteractiveShell::drop_stray_line_break() {
  const std::string& text = transcript_.text();
  if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    transcript_.set_text(text.substr(0, text.size() - 1));
  }
}

void InteractiveShell::recall_history(HistoryDirection direction) {
  const std::vector<std::string>& history = transcript_.shell_history();
  int& cursor = transcript_.history_cursor;
  const int last = static_cast<int>(history.size()) - 1;
  if (cursor < 0) cursor = 0;
  if (cursor > last) cursor = last;
  const std::string entry = history[static_cast<size_t>(cursor)];
  if (direction == HistoryDirection::Older) {
    if (cursor < last) ++cursor;
  } else if (cursor > 0) {
    --cursor;
  }
  const std::string& text = transcript_.text();
  const size_t prompt = text.rfind('>');
  const std::string kept = prompt == std::string::npos ? std::string() : text.substr(0, prompt + 1);
  transcript_.set_text(kept + entry);
  transcript_.caret_to_end();
}

std::string InteractiveShell::execute_shell_command(const std::string& command_line) {
  const std::vector<std::string> pieces = split_keep_empty(command_line, ' ');
  if (pieces.empty()) return "";
  const std::string cmd = to_lower_ascii(pieces[0]);
  const std::vector<std::string> words(pieces.begin() + 1, pieces.end());
  const size_t n = words.size();
  const ScriptLayers& layers = engine_.layers();
  auto needs = [n](size_t count) { return n == count; };

  // Every address and value is read whole ("0x10" is 16), and a word that is
  // not a hex number is refused before anything is read or written: read up
  // to its first other character it would name another register.
  std::string refused;  // the first word refused, with why
  auto refuse = [&](size_t i, const char* why) {
    if (refused.empty()) refused = "'" + words[i] + "' is not " + why;
  };
  // An address or register: "8000" reads as a negative 16-bit number.
  auto hex = [&](size_t i) -> int32_t {
    const std::optional<int32_t> value = shell_hex(words[i]);
    if (!value) refuse(i, "a hex number");
    return value.value_or(0);
  };
  // A value: the number as typed, up to 32 bits.
  auto hex_value = [&](size_t i) -> int32_t {
    if (!is_hex_valid(words[i])) refuse(i, "a hex number");
    return hex_word_value(words[i]);
  };
  // A PHY address (rpid, wpid) is decimal; "0x15" would read as 0.
  auto selector = [&](size_t i) -> int16_t {
    if (has_hex_prefix(words[i])) refuse(i, "a decimal PHY address");
    return clamp_to_int16(decimal_value(words[i]));
  };
  auto bad_word = [&] { return std::string(kWrongFormatText) + ": " + refused + "\r\n"; };

  if (cmd == "rf") {
    if (!needs(1)) return kWrongFormat;
    const int32_t address = hex(0);
    if (!refused.empty()) return bad_word();
    return to_hex(layers.fpga.read_fpga_register(static_cast<uint32_t>(address), 4)) + "\r\n";
  }
  if (cmd == "rd") {
    if (!needs(1)) return kWrongFormat;
    const int32_t reg = hex(0);
    if (!refused.empty()) return bad_word();
    return engine_.read_on_path_hex(reg) + "\r\n";
  }
  if (cmd == "rt") {
    if (!needs(1)) return kWrongFormat;
    const int32_t reg = hex(0);
    if (!refused.empty()) return bad_word();
    return to_hex(layers.mdio.read_phy_register(static_cast<uint32_t>(reg), kCoreTs, 0)) + "\r\n";
  }
  if (cmd == "wf") {
    if (!needs(2)) return kWrongFormat;
    const int32_t address = hex(0);
    const int32_t value = hex_value(1);
    if (!refused.empty()) return bad_word();
    layers.fpga.write_fpga_register(static_cast<uint32_t>(address), static_cast<uint32_t>(value), 4, true);
    return "";
  }
  if (cmd == "wd") {
    if (!needs(2)) return kWrongFormat;
    const int32_t reg = hex(0);
    const int32_t value = hex(1);
    if (!refused.empty()) return bad_word();
    engine_.write_on_path(reg, value);
    return "";
  }
  if (cmd == "wt") {
    if (!needs(2)) return kWrongFormat;
    const int32_t reg = hex(0);
    const int32_t value = hex_value(1);
    if (!refused.empty()) return bad_word();
    layers.mdio.write_phy_register(static_cast<uint32_t>(reg), value, kCoreTs, 0);
    return "";
  }
  if (cmd == "resetdut" || cmd == "resetts") {
    const int16_t core = cmd == "resetdut" ? kCoreDut : kCoreTs;
    const int32_t bmcr = layers.mdio.read_phy_register(regs::kBmcr, core, 0);
    layers.mdio.write_phy_register(regs::kBmcr, bmcr | regs::kBmcrReset, core, 0);
    return "";
  }
  if (cmd == "runscript") {
    // The file name keeps the case it was typed in; only the command word
    // and the double quotes go.
    std::string name = command_line.substr(pieces[0].size());
    std::erase(name, '"');
    name = trim_blanks(name);
    engine_.stop_requested = false;
    engine_.run_script_file(name, output_file_name ? output_file_name() : std::string(), false);
    return "";
  }
  if (cmd == "rpid") {
    if (!needs(2)) return kWrongFormat;
    const int16_t phy = selector(0);
    const int32_t reg = hex_value(1);
    if (!refused.empty()) return bad_word();
    return to_hex(layers.mdio.read_phy_register(static_cast<uint32_t>(reg), kCoreDut, phy)) + "\r\n";
  }
  if (cmd == "wpid") {
    if (!needs(3)) return kWrongFormat;
    const int16_t phy = selector(0);
    const int32_t reg = hex_value(1);
    const int32_t value = hex_value(2);
    if (!refused.empty()) return bad_word();
    layers.mdio.write_phy_register(static_cast<uint32_t>(reg), value, kCoreDut, phy);
    return "";
  }
  return kNotFound;
}

}  // namespace phylab
