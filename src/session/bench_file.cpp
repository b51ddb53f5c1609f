/*
 * Finds the named-bench file from the environment, reads it whole and parses it line by line into
 * NamedBench entries. Parsing stops at the first bad line with a "FILE:LINE: why" message and no
 * benches. Each section header closes the previous bench after checking the keys it needs, and
 * each KEY = VALUE line is checked against the known keys and that key's own rule. BenchFile then
 * answers lookups by name and words the message for a name it lacks.
 */
#include "session/bench_file.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <system_error>

#include "util/option_reader.h"
#include "util/whole_file_read.h"

namespace phylab {

namespace {

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A bench's name is typed on command lines: letters, digits and . _ -.
bool valid_bench_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The keys a section accepts, matched case-sensitively; keys_text lists them in this order in
// messages.
constexpr std::string_view kKeys[] = {"port", "chassis", "slot", "chassis_library", "description"};

std::string keys_text() {
  std::string text;
  for (std::string_view key : kKeys) text += (text.empty() ? "" : ", ") + std::string(key);
  return text;
}

}  // namespace

bool valid_chassis_address(const std::string& text) {
  const size_t colon = text.find(':');
  const std::string ip = text.substr(0, colon);
  in_addr address{};
  if (::inet_pton(AF_INET, ip.c_str(), &address) != 1) return false;
  if (colon == std::string::npos) return true;
  return whole_number_in(std::string_view(text).substr(colon + 1), 1, 65535).has_value();
}

std::filesystem::path bench_file_path() {
  namespace fs = std::filesystem;
  // An empty variable counts as unset, and a relative XDG_CONFIG_HOME is passed over; with no
  // usable variable at all the file is looked for relative to the current directory.
  if (const char* file = std::getenv(kBenchFileEnv); file && *file) return fs::path(file);
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "phylab" / "benches.ini";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config" / "phylab" / "benches.ini";
  return fs::path("benches.ini");
}

const NamedBench* BenchFile::find(std::string_view name) const {
  for (const NamedBench& bench : benches) {
    if (bench.name == name) return &bench;
  }
  return nullptr;
}

std::string BenchFile::names() const {
  std::string text;
  for (const NamedBench& bench : benches) text += (text.empty() ? "" : ", ") + bench.name;
  return text.empty() ? "none" : text;
}

std::string BenchFile::unknown_bench_error(std::string_view name) const {
  const std::string file = path.string();
  // A refused file's own error is returned, since its benches were cleared and listing them would
  // only say "none".
  if (!ok()) return error;
  if (!exists) return "no bench '" + std::string(name) + "': there is no bench file " + file;
  return "no bench '" + std::string(name) + "' in " + file + " (benches: " + names() + ")";
}

BenchFile parse_bench_file(std::string_view text, const std::filesystem::path& path) {
  BenchFile file;
  file.path = path;
  file.exists = true;
  int line_number = 0;
  // refuse empties the benches so an error never comes with a partial list, and returns a copy of
  // the file for the caller to return at once; the line is the current one unless set beforehand.
  auto refuse = [&](const std::string& why) {
    file.benches.clear();
    file.error = path.string() + ":" + std::to_string(line_number) + ": " + why;
    return file;
  };
  // The bench being read and the keys it was given.
  NamedBench* bench = nullptr;
  // given holds views into `text`, which outlives the loop, and is cleared at each header, so a
  // key repeated within one section is caught.
  std::vector<std::string_view> given;
  // A bench is only checked when the next header or the end of the text closes it, so its keys may
  // come in any order, such as slot before chassis.
  auto finish_bench = [&]() -> std::string {
    if (!bench) return {};
    if (bench->port.empty()) return "bench '" + bench->name + "' has no port (port = DEVICE or rfc2217://HOST:PORT)";
    if (bench->slot != 0 && bench->chassis.empty()) return "bench '" + bench->name + "' gives a slot but no chassis";
    return {};
  };

  size_t at = 0;
  // The `<=` together with the break when a line runs to the end also reads a last line that has
  // no line break; an empty text gives one empty line and stops.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    // A CR LF file loses its CR here, so keys and values carry no '\r'.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimmed(line);
    // Only a line whose first non-blank character is '#' or ';' is a comment; a '#' after a value
    // stays part of the value.
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      if (end == text.size()) break;
      continue;
    }
    if (line.find('\0') != std::string_view::npos) return refuse("a NUL byte in the line");
    if (line.front() == '[') {
      // A lone "[" ends in '[' and is refused here, before the name is cut out of its size minus
      // two characters.
      if (line.back() != ']') return refuse("a section is [NAME], got '" + std::string(line) + "'");
      const std::string_view name = trimmed(line.substr(1, line.size() - 2));
      if (!valid_bench_name(name))
        return refuse("a bench's name is letters, digits, '.', '_' and '-', got '" + std::string(name) + "'");
      if (std::string why = finish_bench(); !why.empty()) {
        line_number = bench->line;  // the message points at the bench lacking something
        return refuse(why);
      }
      // The bench closed above is checked before the repeat, so a bench lacking its port is
      // reported first.
      if (const NamedBench* earlier = file.find(name))
        return refuse("bench '" + std::string(name) + "' again (first at line " + std::to_string(earlier->line) + ")");
      // push_back may move the earlier benches; bench is set afresh right after, and the pointer
      // from find is used only before it.
      file.benches.push_back(NamedBench{});
      bench = &file.benches.back();
      bench->name = std::string(name);
      bench->line = line_number;
      given.clear();
    } else {
      // The line is split at the first '=', so a value may itself contain '=', as a description
      // might.
      const size_t equals = line.find('=');
      if (equals == std::string_view::npos) return refuse("expected KEY = VALUE or [BENCH], got '" + std::string(line) + "'");
      const std::string_view key = trimmed(line.substr(0, equals));
      const std::string value(trimmed(line.substr(equals + 1)));
      if (!bench) return refuse("'" + std::string(key) + "' before the first [BENCH]");
      bool known = false;
      for (std::string_view k : kKeys) known = known || k == key;
      if (!known) return refuse("unknown key '" + std::string(key) + "' (keys: " + keys_text() + ")");
      for (std::string_view k : given) {
        if (k == key) return refuse("'" + std::string(key) + "' given twice for bench '" + bench->name + "'");
      }
      given.push_back(key);
      if (key == "port") {
        if (value.empty()) return refuse("port is empty");
        bench->port = value;
      } else if (key == "chassis") {
        if (!valid_chassis_address(value))
          return refuse("chassis: expected IP[:PORT], such as 10.0.0.9 or 127.0.0.1:16385, got '" + value + "'");
        bench->chassis = value;
      } else if (key == "slot") {
        // Slots run from 1 to 4, which keeps 0 free to mean that no slot was given.
        const auto slot = whole_number_in(value, 1, 4);
        if (!slot) return refuse("slot: expected a slot from 1 to 4, got '" + value + "'");
        bench->slot = static_cast<int>(*slot);
      } else if (key == "chassis_library") {
        bench->chassis_library = value;
      } else {
        bench->description = value;
      }
    }
    if (end == text.size()) break;
  }
  // The last bench has no header after it to close it, so it is checked here.
  if (std::string why = finish_bench(); !why.empty()) {
    line_number = bench->line;
    return refuse(why);
  }
  return file;
}

BenchFile read_bench_file(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so only a path with nothing at it counts as missing; a
  // dangling link goes on to the read and comes back as an error with exists true.
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
    BenchFile file;
    file.path = path;
    return file;
  }
  const WholeFileText read = read_whole_file(path, "the bench file");
  if (!read.ok) {
    BenchFile file;
    file.path = path;
    file.exists = true;
    file.error = read.error;
    return file;
  }
  return parse_bench_file(read.text, path);
}

}  // namespace phylab
