// The shell's line editing and history on any sequence of keys: typing and
// pasting at the caret, Backspace, moving the caret, Enter, Up and Down,
// the timer tick.  The commands typed run against the bench on virtual time.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "fuzz_bench_rig.h"
#include "fuzz_input.h"
#include "script/interactive_shell.h"
#include "script/shell_transcript.h"

using namespace phylab;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kLineBudget = 500;
constexpr size_t kMaxKeys = 400;

void check(bool ok) {
  if (!ok) std::abort();
}

const fs::path& folder() { return fuzz::scratch_folder("phylab-fuzz-shell"); }

// What a text control does with a key the shell did not consume.
void insert_at_caret(ShellTranscript& t, const std::string& typed) {
  std::string text = t.text();
  const size_t caret = std::min(t.caret(), text.size());
  text.insert(caret, typed);
  t.set_text(text);
  t.set_caret(caret + typed.size());
}

void backspace(ShellTranscript& t) {
  std::string text = t.text();
  const size_t caret = std::min(t.caret(), text.size());
  if (caret == 0) return;
  text.erase(caret - 1, 1);
  t.set_text(text);
  t.set_caret(caret - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  ShellTranscript transcript;
  fuzz::BenchRig rig(transcript, folder(), kLineBudget, in.flag());
  InteractiveShell shell(rig.engine(), transcript);
  shell.output_file_name = [] { return (folder() / "shell-out.txt").string(); };

  for (size_t key = 0; key < kMaxKeys && !in.empty(); ++key) {
    switch (in.byte() % 10) {
      case 0:
      case 1: {  // a printable or any byte typed
        const std::string typed(1, static_cast<char>(in.byte()));
        if (!shell.key_down(ShellKey::Other)) insert_at_caret(transcript, typed);
        break;
      }
      case 2:  // a paste
        insert_at_caret(transcript, in.text(64));
        break;
      case 3:
        backspace(transcript);
        break;
      case 4:
        transcript.set_caret(in.u16());
        break;
      case 5:
        shell.key_down(ShellKey::Enter);
        break;
      case 6:
        shell.key_down(in.flag() ? ShellKey::Up : ShellKey::Down);
        break;
      case 7:
        shell.key_down(in.flag() ? ShellKey::Left : ShellKey::Right);
        break;
      case 8:
        transcript.shell_timer_tick();
        break;
      case 9:
        shell.recall_history(in.flag() ? HistoryDirection::Older : HistoryDirection::Newer);
        break;
    }
    check(transcript.caret() <= transcript.text().size());
    check(transcript.text().size() <= kTranscriptLimit);
    check(transcript.shell_history().size() <= kHistoryEntries);
  }
  return 0;
}
