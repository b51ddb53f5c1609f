/*
 * Builds one command's answer in one of two modes. In JSON mode the constructor opens the document
 * frame and fact, number, flag and member write members straight into it; in text mode they queue
 * lines instead. Reads, writes and errors pile up separately, through add_trace or add_read.
 * finish then either closes the document with the registers, writes and errors arrays, or prints
 * the aligned lines and sends the errors to standard error. Errors are kept once per message, and
 * those marked stop (reads that failed after Ctrl-C) lead to exit 130 rather than 1.
 */
#include "cli/command_result.h"
#include "util/utc_time.h"

#include <algorithm>
#include <ctime>
#include <ostream>

#include "report/result_json.h"
#include "util/number_text.h"

namespace phylab::cli {

namespace {

// Name and hex together, "BMSR (0x01)", or the hex alone when the display name is only the hex
// again.
std::string register_label(uint16_t address) {
  const std::string name = register_display_name(address);
  const std::string hex = register_address_hex(address);
  return name == hex ? hex : name + " (" + hex + ")";
}

}  // namespace

std::string schema_name(std::string_view command) {
  // For a single word find gives npos, and substr(0, npos) keeps the whole command: "summary"
  // gives "phylab-cli-summary", "prbs start" gives "phylab-cli-prbs".
  return "phylab-cli-" + std::string(command.substr(0, command.find(' ')));
}

std::string read_failure_text(uint16_t address) {
  return "the PHY did not answer the read of " + register_label(address);
}

std::string read_stopped_text(uint16_t address) { return "stopped before the read of " + register_label(address); }

CommandResult::CommandResult(const CommandContext& context, std::string_view command, bool compact)
    : context_(context),
      json_(context.json),
      doc_(compact ? JsonWriter::Style::compact : JsonWriter::Style::pretty) {
  // Text mode never touches doc_, so the frame is opened for JSON only.
  if (json_) {
    doc_.begin_object();
    write_schema_members(doc_, schema_name(command));
    doc_.field("command", command);
  }
}

void CommandResult::fact(std::string_view key, std::string_view label, const std::optional<std::string>& text,
                         uint16_t address) {
  if (json_) {
    // The raw register value is not written here; it goes into "registers" through the reads list.
    doc_.key(key).begin_object().field("text", text).field("register", register_display_name(address)).end_object();
  } else {
    labelled(label, text ? *text : std::string(kNoValueText));
  }
}

void CommandResult::number(std::string_view key, std::string_view label, std::optional<double> value,
                           std::string_view unit) {
  if (json_) {
    doc_.field(key, value);
  } else if (value) {
    // The unit follows after one blank, and only when one was given.
    labelled(label, number_text(*value, 'g', 15) + (unit.empty() ? "" : " " + std::string(unit)));
  } else {
    labelled(label, kNoValueText);
  }
}

void CommandResult::flag(std::string_view key, std::string_view label, std::optional<bool> value,
                         std::string_view yes, std::string_view no) {
  if (json_) {
    doc_.field(key, value);
  } else {
    labelled(label, value ? (*value ? yes : no) : std::string_view(kNoValueText));
  }
}

void CommandResult::member(std::string_view key, std::string_view label, const std::optional<std::string>& text) {
  if (json_) {
    doc_.field(key, text);
  } else {
    labelled(label, text ? *text : std::string(kNoValueText));
  }
}

void CommandResult::line(std::string text) {
  // Plain lines carry an empty label, which is how finish tells them from labelled ones.
  if (!json_) lines_.push_back({{}, std::move(text)});
}

void CommandResult::labelled(std::string_view label, std::string_view value) {
  if (!json_) lines_.push_back({std::string(label), std::string(value)});
}

void CommandResult::error(std::string message, std::optional<uint16_t> address) {
  for (const Error& e : errors_) {
    if (e.message == message) return;  // one entry per distinct failure
  }
  errors_.push_back({std::move(message), address});
}

// Each address is kept once with its last value, so a later good read replaces an earlier failure
// and the reverse.
void CommandResult::add_read(uint16_t address, std::optional<uint16_t> value) {
  auto known = std::find_if(reads_.begin(), reads_.end(), [&](const Read& x) { return x.address == address; });
  if (known == reads_.end()) {
    reads_.push_back({address, value});
  } else {
    known->value = value;
  }
  if (value) return;
  // A failed read counts as a PHY failure unless Ctrl-C had been pressed by the time it is
  // recorded; then it becomes a stop entry, which does not make has_errors true.
  if (!context_.interrupted()) {
    error(read_failure_text(address), address);
    return;
  }
  // Checked here by hand because error() would store the entry without the stop mark.
  std::string message = read_stopped_text(address);
  for (const Error& e : errors_) {
    if (e.message == message) return;
  }
  errors_.push_back({std::move(message), address, true});
}

bool CommandResult::has_errors() const {
  return std::any_of(errors_.begin(), errors_.end(), [](const Error& e) { return !e.stop; });
}

// A real failure outranks a stop: any real error gives 1, only stop entries give 130, none gives
// 0.
int CommandResult::status() const {
  if (has_errors()) return kExitFailed;
  if (!errors_.empty()) return kExitInterrupted;
  return kExitOk;
}

void CommandResult::add_trace(const RegisterTrace& trace) {
  for (const RegisterAccessRecord& r : trace.records()) {
    // Writes are kept in order, repeats included; a failed one also becomes an error naming the
    // value and the register.
    if (r.write) {
      writes_.push_back(r);
      if (!r.ok) error("writing " + register_value_hex(r.value) + " into " + register_label(r.address) + " failed",
                       r.address);
    } else {
      // A failed read passes on as none, so add_read files it as a failure or as a stop.
      add_read(r.address, r.ok ? std::optional<uint16_t>(r.value) : std::nullopt);
    }
  }
}

void CommandResult::add_time() {
  if (!json_) return;
  doc_.field("time", utc_now_text());
}

int CommandResult::finish() {
  // A second call only repeats the status; the output is printed once.
  if (finished_) return status();
  finished_ = true;
  if (json_) {
    doc_.key("registers").begin_array();
    for (const Read& r : reads_) write_register(doc_, r.address, r.value);
    doc_.end_array();
    doc_.key("writes").begin_array();
    for (const RegisterAccessRecord& w : writes_) write_register_write(doc_, w.address, w.value, w.ok);
    doc_.end_array();
    doc_.key("errors").begin_array();
    for (const Error& e : errors_) write_error(doc_, e.message, e.address);
    doc_.end_array();
    // "ok" is false for stop entries too, although the exit status is then 130 rather than 1.
    doc_.field("ok", errors_.empty());
    doc_.end_object();
    context_.out << doc_.str() << '\n';
  } else {
    // Labels of consecutive labelled lines line up.
    size_t i = 0;
    while (i < lines_.size()) {
      if (lines_[i].label.empty()) {
        context_.out << lines_[i].text << '\n';
        ++i;
        continue;
      }
      // Finds the run of consecutive labelled lines and its widest label; a plain line ends the
      // block. Labels "Link" and "Speed" give width 5, so "Link:" is followed by two blanks and
      // "Speed:" by one.
      size_t end = i;
      size_t width = 0;
      while (end < lines_.size() && !lines_[end].label.empty()) width = std::max(width, lines_[end++].label.size());
      for (; i < end; ++i) {
        context_.out << lines_[i].label << ':' << std::string(width - lines_[i].label.size() + 1, ' ')
                     << lines_[i].text << '\n';
      }
    }
    // Stop entries are counted into one closing line instead of one message each.
    size_t stopped = 0;
    for (const Error& e : errors_) {
      if (e.stop) {
        ++stopped;
      } else {
        context_.err << "phylab-cli: " << e.message << '\n';
      }
    }
    if (stopped > 0) {
      context_.err << "phylab-cli: stopped; " << stopped << (stopped == 1 ? " register was" : " registers were")
                   << " not read (N/A)\n";
    }
  }
  context_.out.flush();
  return status();
}

}  // namespace phylab::cli
