/*
 * Maps the chassis library's negative result codes to a name and a description, and appends one
 * line per failing call to a log file. smb_error_row searches the table and falls back to a
 * generic row, and smb_log_line formats that row. log_smb_result passes non-negative codes
 * straight through. For a negative code it counts the failure, keeps its line, opens the file
 * through open_private_file and writes the line, with the header and an optional note before the
 * first one. Write failures are kept in write_error_ and reported once through on_write_failure.
 */
#include "chassis/chassis_call_log.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace phylab {

namespace {

constexpr std::array<SmbErrorRow, 45> kErrorTable{{
    {-1003, "LINK_NOT_NEGOTIATED", "The card has not negotiated a link with its link partner."},
    {-1002, "UPDATED_FIRMWARE_NEEDED", "The card needs newer firmware for this command."},
    {-1001, "UNSUPPORTED_COMMAND", "The command is not support by the card."},
    {-504, "NSTCL_STRUCT_NOT_DEFINED", "The structure named in the Tcl command is not defined."},
    {-503, "NSTCL_PARAMETER_RANGE", "A parameter of the Tcl command is out of range."},
    {-502, "NSTCL_INVALID_MSG_FUNC", "The Tcl command names an invalid message function."},
    {-501, "NSTCL_PARAMETER_TYP", "A parameter of the Tcl command has the wrong type."},
    {-98, "SERIAL_PORT_TIMEOUT", "Timeout to the serial port connection (PC to SMB.)"},
    {-37, "MULTI_USER_CONFLICT", "Another user holds the resource on the SmartBits."},
    {-36, "FILE_IO_ERROR", "Error reading or writing a file."},
    {-35, "UNSUPPORTED_PLATFORM", "The command is not supported on this platform."},
    {-34, "DATA_NOT_AVAILABLE", "The requested data is not available from the card."},
    {-33, "HIGH_DENSITY_CARD_ERROR", " "},
    {-32, "HIGH_DENSITY_CONTROLLER_ERROR", " "},
    {-31, "INVALID_SYNC_CONFIGURATION", "The synchronisation set-up of the chassis is not valid."},
    {-30, "INVALID_LINK_PORT_TYPE", "The link port type is not valid."},
    {-29, "CRC_ERROR", "CRC error in the data transfer."},
    {-28, "COMMAND_RESPONSE_ERROR", "Invalid command response received from SmartBits."},
    {-27, "SOCKET_TIMEOUT", "Timeout to the socket connection for an Ethernet Link (PC to SMB.)"},
    {-26, "SOCKET_FAILED", "Error in the socket connection for an Ethernet Link (PC to SMB.)"},
    {-25, "ERROR_SMARTCARD_INIT_FAILED", "Unable to initialize card."},
    {-24, "INVALID_GROUP_COMMAND", "The command cannot be sent to a group."},
    {-23, "GROUP_NOT_HOMOGENEOUS", "The cards of the group are not all of one type."},
    {-22, "DEVICE_NOT_READY", "Current use: Token Ring is down."},
    {-21, "PORT_RELINK_REQUIRED", "The link was reset. Link to the SmartBits again."},
    {-20, "DEVICE_NOT_FOUND_ERROR", "No card was found at the hub, slot and port given."},
    {-19, "REENTRANT_ERROR", "The library was called again before the previous call returned."},
    {-18, "GROUP_HUB_SLOT_PORT_ERROR", "A hub, slot or port of the group is not valid."},
    {-17, "HUB_SLOT_PORT_UNAVAILABLE", "The hub, slot or port is not available or is reserved by another user."},
    {-16, "PORT_ALREADY_LINKED", "The PC is already linked to the SmartBits."},
    {-15, "UNSUPPORTED_INTERLEAVE", "Not currently implemented."},
    {-14, "MEMORY_ALLOCATION_ERROR", "Unable to allocate memory."},
    {-13, "WRONG_HUB_CARD_TYPE", "The card in the slot is of the wrong type for the command."},
    {-12, "ACTIVE_HUB_NOT_PRESENT", "The active hub is not present."},
    {-11, "ACTIVE_HUB_NOT_INITIALIZED", "The active hub has not been initialized."},
    {-10, "FUNCTION_ABORT", "The function was aborted."},
    {-9, "PACKET_NOT_FOUND", "The requested packet was not found."},
    {-8, "ET1000_OUT_OF_SYNC", "The ET-1000 is out of synchronization."},
    {-7, "SERIAL_PORT_DATA", "Error in the data on the serial port connection (PC to SMB.)"},
    {-6, "PACKET_NOT_AVAILABLE", "No packet is available."},
    {-5, "PARAMETER_RANGE", "A parameter is out of range."},
    {-4, "INCORRECT_MODE", "The card is in the wrong mode for the command."},
    {-3, "UNLINK_FAILED", "Unable to unlink from the SmartBits."},
    {-2, "PORT_NOT_LINKED", "The PC is not linked to the SmartBits."},
    {-1, "UNSPECIFIED ERROR", "An error occurred that has no more specific code."},
}};

// Row for any code not in the table. Its code field is 0, but smb_log_line prints the caller's
// code, so -999 gives "Number: -999, Name: UNDOCUMENTED LIBRARY ERROR, Descr.: An unknown error
// occurred."
constexpr SmbErrorRow kUndocumented{0, "UNDOCUMENTED LIBRARY ERROR", "An unknown error occurred."};

}  // namespace

std::span<const SmbErrorRow> smb_error_table() { return kErrorTable; }

// Linear search over the 45 rows. Every code appears once in the table, so the first match is the
// only match.
const SmbErrorRow& smb_error_row(int32_t code) {
  for (const SmbErrorRow& row : kErrorTable) {
    if (row.code == code) return row;
  }
  return kUndocumented;
}

// Example: -5 gives "Number: -5, Name: PARAMETER_RANGE, Descr.: A parameter is out of range."
std::string smb_log_line(int32_t code) {
  const SmbErrorRow& row = smb_error_row(code);
  std::string line = "Number: " + std::to_string(code) + ", Name: ";
  line += row.name;
  line += ", Descr.: ";
  line += row.description;
  return line;
}

SmbControlLog::SmbControlLog(std::filesystem::path folder) : folder_(std::move(folder)) {}

int32_t SmbControlLog::log_smb_result(int32_t code) {
  // Zero and positive results are not failures; they are returned without counting or touching the
  // file.
  if (code >= 0) return code;
  ++failure_count_;
  last_failure_ = smb_log_line(code);

  std::string why;
  // Passing smb_log_started_ lets the open choose between starting the file and appending to it.
  const int fd = open_private_file(folder_, kSmbLogFileName, smb_log_started_, why);
  bool written = fd >= 0;
  if (written) {
    std::string text;
    // The header and the note go only into text written while no line has reached the file yet. If
    // that write fails, the flag stays false, so the next failure tries the header and note again.
    if (!smb_log_started_) {
      text = std::string(kSmbLogHeader) + '\n';
      if (const std::string note = header_note ? header_note() : std::string(); !note.empty()) text += note + '\n';
    }
    text += smb_log_line(code) + '\n';
    written = write_all(fd, text, why);
    // A failing close can mean the data never reached the file, so it counts as a write failure.
    // Its reason replaces why only when the write itself succeeded, which keeps the first reason.
    if (::close(fd) != 0 && written) {
      written = false;
      why = std::strerror(errno);
    }
  }
  if (!written) {
    write_error_ = "the chassis log " + file_path().string() +
                   " cannot be written, failing chassis calls are not recorded: " + why;
    // warned_ is set even when no callback is present, so the callback runs at most once in the
    // log's life; write_error_ still holds the latest reason.
    if (!warned_ && on_write_failure) on_write_failure(write_error_);
    warned_ = true;
    return code;
  }
  // The header is written once the file really holds it.
  smb_log_started_ = true;
  // Clearing the error after a good write means write_error() only reflects the most recent
  // attempt.
  write_error_.clear();
  return code;
}

}  // namespace phylab
