// The chassis call log: one line in "SMBControlLog.txt" per failing library
// call, named and described from the library's error table.  The file lives in
// the private data folder and is never written through a symbolic link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "chassis/smb_result_log.h"
#include "util/data_folder.h"

namespace phylab {

inline constexpr const char* kSmbLogFileName = "SMBControlLog.txt";
inline constexpr const char* kSmbLogHeader = "--- Errors --------------------------------";

struct SmbErrorRow {
  int32_t code;
  std::string_view name;
  std::string_view description;
};

// The library's error table, most negative code first.
std::span<const SmbErrorRow> smb_error_table();
// The row of `code`, or the row for codes the table does not hold.
const SmbErrorRow& smb_error_row(int32_t code);
// "Number: <code>, Name: <name>, Descr.: <description>"
std::string smb_log_line(int32_t code);

class SmbControlLog final : public SmbResultLog {
 public:
  // The log file goes into `folder`, created on first need.
  explicit SmbControlLog(std::filesystem::path folder = phylab_data_folder());

  // The first failure of this log's life recreates the file with its header
  // line; later ones append.  Returns `code` unchanged.
  int32_t log_smb_result(int32_t code) override;

  std::filesystem::path file_path() const { return folder_ / kSmbLogFileName; }
  // Empty while every line has reached the file; otherwise why the last one
  // did not.  The failing call's result is returned all the same.
  const std::string& write_error() const { return write_error_; }
  // Failing results logged so far, and the last one's log line, so a caller
  // can tell whether an operation of its own was refused.
  int failure_count() const { return failure_count_; }
  const std::string& last_failure() const { return last_failure_; }

  // A line the file starts with under its header, such as why every call
  // fails (the library was not loaded); none when it answers empty.
  std::function<std::string()> header_note;

  // Called with write_error() the first time a line cannot be written (once
  // in the log's life), so the user hears of it as a warning.
  std::function<void(const std::string&)> on_write_failure;

 private:
  std::filesystem::path folder_;
  bool smb_log_started_ = false;
  bool warned_ = false;
  std::string write_error_;
  int failure_count_ = 0;
  std::string last_failure_;
};

}  // namespace phylab
