// The script engine on any script text, over the bench's board and chassis on
// virtual time.  The input is up to three script files, a.txt, b.txt and
// c.txt, separated by a NUL byte; a.txt is run and the files may call each
// other with runscript.  The first byte picks the register path (chassis or
// board) and whether the output file is appended to.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_bench_rig.h"
#include "fuzz_input.h"

using namespace phylab;
namespace fs = std::filesystem;

namespace {

// Lines (and waits) one input may run before the engine is stopped.
constexpr uint64_t kLineBudget = 2000;

class CountingShell final : public ShellOutput {
 public:
  void append_to_shell(const std::string& text, bool) override { bytes += text.size(); }
  size_t bytes = 0;
};

const fs::path& folder() { return fuzz::scratch_folder("phylab-fuzz-script"); }

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const auto parts = fuzz::split_parts(data + 1, size - 1, std::string(1, '\0'), 3);
  const char* names[] = {"a.txt", "b.txt", "c.txt"};
  for (size_t i = 0; i < 3; ++i) {
    std::error_code ec;
    fs::remove(folder() / names[i], ec);
    if (i < parts.size()) write(folder() / names[i], parts[i]);
  }

  CountingShell shell;
  fuzz::BenchRig rig(shell, folder(), kLineBudget, (flags & 1) != 0);
  const fs::path output = folder() / "out.txt";
  rig.engine().run_script((folder() / "a.txt").string(), output.string(), (flags & 2) != 0);
  if (rig.engine().is_running()) std::abort();  // every run ends, whatever the text
  return 0;
}
