// One command's answer: text for people, one fact per line, or one JSON
// document for programs.  Every document has the same frame:
//
//   { "schema": "phylab-cli-summary", "schema_version": 1,
//     "command": "summary", ...the command's own members...,
//     "registers": [...], "writes": [...], "errors": [...], "ok": true }
//
// "schema" names the document's schema in docs/schema/ (one per command,
// its subcommands included).  "registers" holds each register the command
// read, once, with the last value it read (null when that read failed);
// "writes" every write in order; "errors" one entry per failure; each in the
// shapes of report/result_json.h.  A command with any error ends with exit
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

// What a text line shows for a value that could not be read.
inline constexpr const char* kNoValueText = "N/A";

class CommandResult {
 public:
  // `compact`: one line (the documents of a watch loop).
  CommandResult(const CommandContext& context, std::string_view command, bool compact = false);

  bool json() const { return json_; }
  // The open top-level object, for the command's own members (JSON only).
  JsonWriter& doc() { return doc_; }

  // A text the page shows, decided by one register:
  //   "key": {"text": "Up", "register": "BMSR"}
  // and the text line "Label: Up"; the register's value is in "registers".
  // A text of none (its register could not be read) is null / "N/A".
  void fact(std::string_view key, std::string_view label, const std::optional<std::string>& text,
            uint16_t address);
  // A plain member and line: "key": "text" (null for none) / "Label: text".
  void member(std::string_view key, std::string_view label, const std::optional<std::string>& text);
  // A number: "key": 100 and "Label: 100 unit" (null / "N/A" for none).
  void number(std::string_view key, std::string_view label, std::optional<double> value,
              std::string_view unit = {});
  // A flag: "key": true and "Label: <yes or no>" (null / "N/A" for none).
  void flag(std::string_view key, std::string_view label, std::optional<bool> value, std::string_view yes,
            std::string_view no);
  // JSON only: "key": value (or null), no text line.
  template <typename T>
  void json_only(std::string_view key, const T& value) {
    if (json_) doc_.field(key, value);
  }

  // A text line as it is (text only).
  void line(std::string text);
  // A "Label: value" line (text only); labels of one block are aligned.
  void labelled(std::string_view label, std::string_view value);

  void error(std::string message, std::optional<uint16_t> address = std::nullopt);
  // An error that is not a stop's (a read a stop cut short is none).
  bool has_errors() const;

  // Takes the trace's accesses into "registers" and "writes", and each
  // failed access as an error.
  void add_trace(const RegisterTrace& trace);

  // One register read made outside a RegisterTrace (none: it failed).  A
  // read that failed once the command was stopped (Ctrl-C, SIGTERM, SIGHUP
  // cut the chassis calls left) is "stopped before the read", not a PHY
  // that did not answer.
  void add_read(uint16_t address, std::optional<uint16_t> value);

  // Closes the document (or the text) and prints it; the exit status: 1 with
  // any error, else 130 when a stop cut reads short, else 0.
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
    bool stop = false;  // a read the stop cut short
  };
  int status() const;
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

// The schema of a command's document: "phylab-cli-" and the command's first
// word ("prbs start": "phylab-cli-prbs").
std::string schema_name(std::string_view command);

// "the PHY did not answer the read of BMSR (0x01)"
std::string read_failure_text(uint16_t address);
// "stopped before the read of BMSR (0x01)"
std::string read_stopped_text(uint16_t address);

}  // namespace phylab::cli
