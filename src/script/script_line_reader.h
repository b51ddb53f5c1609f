// Reading a script file line by line, without holding the whole file: a
// script of any size costs one buffer and its longest line.
//
// A line ends at CR LF or at a lone CR; a lone LF stays inside its line.  The
// last line needs no end.  With `lf_ends_line` (phylab-cli run --lf, the
// Scripting page's "LF ends a line") a lone LF ends a line too, for scripts
// written with LF line ends.  A line longer than kMaxScriptLineLength is cut
// there and marked, so a huge file without CR (one single line) never fills
// the memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace phylab {

inline constexpr size_t kMaxScriptLineLength = size_t{1} << 20;

// Where a run takes its lines from: a script file or a recorded loop body.
class ScriptLineSource {
 public:
  virtual ~ScriptLineSource() = default;
  // The next line without its end; false when there is none.
  virtual bool next(std::string& line) = 0;
  // The line just given was longer than kMaxScriptLineLength and was cut.
  virtual bool line_cut() const { return false; }
  // Reading stopped at an error of the system, not at the end.
  virtual bool failed() const { return false; }
};

class ScriptFileLines final : public ScriptLineSource {
 public:
  explicit ScriptFileLines(const std::string& path, bool lf_ends_line = false);
  ~ScriptFileLines() override;
  ScriptFileLines(const ScriptFileLines&) = delete;
  ScriptFileLines& operator=(const ScriptFileLines&) = delete;

  bool is_open() const { return fd_ >= 0; }
  bool next(std::string& line) override;
  bool line_cut() const override { return cut_; }
  bool failed() const override { return failed_; }

 private:
  bool fill();

  int fd_ = -1;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool at_eof_ = false;
  bool failed_ = false;
  bool cut_ = false;
  bool skip_lf_ = false;  // the last line ended at a CR: a LF right after it belongs to that end
  bool lf_ends_line_ = false;
};

// The lines of a recorded loop body: each line followed by one CR.
class RecordedLines final : public ScriptLineSource {
 public:
  explicit RecordedLines(const std::string& body) : body_(body) {}
  bool next(std::string& line) override;

 private:
  const std::string& body_;
  size_t pos_ = 0;
};

}  // namespace phylab
