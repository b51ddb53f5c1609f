// One command's answer: text for people, one fact per line, or one JSON
// document for programs.  Every document has the same frame:
//
//   { "command": "summary", ...the command's own members...,
//     "registers": [...], "writes": [...], "errors": [...], "ok": true }
//
// "registers" holds each register the command read, once, with the last
// value it read (null when that read failed); "writes" every write in order;
// "errors" one entry per failure.  A command with any error ends with exit
// status 1.  In text the errors go to standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_context.h"
#include "cli/exit_status.h"
#include "registers/register_trace.h"
#include "util/json_writer.h"

namespace phylab::cli {

inline constexpr int kExitRan = kExitOk;

class CommandResult {
 public:
  // `compact`: one line (the documents of a watch loop).
  CommandResult(const CommandContext& context, std::string_view command, bool compact = false);

  bool json() const { return json_; }
  // The open top-level object, for the command's own members (JSON only).
  JsonWriter& doc() { return doc_; }

  // A fact the page shows, decided by one register:
  //   "key": {"text": "Up", "register": "BMSR", "value": "0x796D"}
  // and the text line "Label: Up".  The value is the trace's last read of
  // `address` (null when it failed); a text of none is null / "N/A".
  void fact(std::string_view key, std::string_view label, const std::optional<std::string>& text,
            uint16_t address, const RegisterTrace& trace);
  // The same with the raw value given (none: its read failed).
  void fact(std::string_view key, std::string_view label, const std::optional<std::string>& text,
            uint16_t address, std::optional<uint16_t> value);
  // A plain member and line: "key": "text" (null for none) / "Label: text".
  void member(std::string_view key, std::string_view label, const std::optional<std::string>& text);

  // A text line as it is (text only).
  void line(std::string text);
  // A "Label: value" line (text only); labels of one block are aligned.
  void labelled(std::string_view label, std::string_view value);

  void error(std::string message, std::optional<uint16_t> address = std::nullopt);
  bool has_errors() const { return !errors_.empty(); }

  // Takes the trace's accesses into "registers" and "writes", and each
  // failed access as an error.
  void add_trace(const RegisterTrace& trace);

  // One register read made outside a RegisterTrace (none: it failed).
  void add_read(uint16_t address, std::optional<uint16_t> value);

  // Closes the document (or the text) and prints it; the exit status.
  int finish();
  // For a watch loop: a timestamp member "time" (UTC, ISO 8601).
  void add_time();

 private:
  struct Line {
    std::string label;  // empty: a plain line
    std::string text;
  };
  struct Error {
    std::string message;
    std::optional<uint16_t> address;
  };
  struct Read {
    uint16_t address;
    std::optional<uint16_t> value;
  };

  const CommandContext& context_;
  bool json_;
  JsonWriter doc_;
  std::vector<Line> lines_;
  std::vector<Error> errors_;
  std::vector<Read> reads_;
  std::vector<RegisterAccessRecord> writes_;
  bool finished_ = false;
};

// "the PHY did not answer the read of BMSR (0x01)"
std::string read_failure_text(uint16_t address);

}  // namespace phylab::cli
