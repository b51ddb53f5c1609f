// The line protocol between the simulated chassis library and the chassis.
//
// The library sends one request line per library call and the chassis answers
// with one response line:
//
//   request:   <call name> <integer> <integer> ... \n
//   response:  <result code> <integer> ... \n
//
// The call name is the library function's own name (HTReadMII, HTRun ...); the
// integers are its by-value arguments in signature order, in decimal.  Output
// arguments travel back after the result code, only when the code is not
// negative.  HTFillPattern sends its entries after hub, slot and port.  The
// address and TCP port of NSSocketLink are the connection itself, so that
// request carries only its reserved argument.
//
// Header-only and free of the rest of the bench, so the library can share it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace phylab::sim::chassis_wire {

// A line longer than this is not a request: the chassis closes the connection.
inline constexpr std::size_t kMaxLineLength = 65536;
// The most fill-pattern entries one call may carry (fits comfortably in a line).
inline constexpr int32_t kMaxFillEntries = 4096;

// Splits a line into words separated by blanks.
inline std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Parses a whole word as a decimal integer; false on anything else.
inline bool parse_integer(std::string_view word, int64_t& value) {
  if (word.empty()) return false;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last;
}

// Parses words[from..] as integers; false if any is not one.
inline bool parse_integers(const std::vector<std::string_view>& words, std::size_t from,
                           std::vector<int64_t>& values) {
  values.clear();
  for (std::size_t i = from; i < words.size(); ++i) {
    int64_t v = 0;
    if (!parse_integer(words[i], v)) return false;
    values.push_back(v);
  }
  return true;
}

// Joins a name (or a code) and integers into one line, newline included.
template <typename Int>
inline std::string format_line(std::string_view head, const std::vector<Int>& values) {
  std::string line(head);
  for (Int v : values) {
    line += ' ';
    line += std::to_string(v);
  }
  line += '\n';
  return line;
}

}  // namespace phylab::sim::chassis_wire
