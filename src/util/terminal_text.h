// Text bound for a terminal: every program's messages, the results the
// command line prints and the repl's line pass through here, so a name or a
// line from a user's file cannot drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace phylab {

// A text from a user's file made safe to show in a message: control
// characters (C0, DEL, and C1 written in UTF-8) and bytes that are not
// UTF-8 become escapes (\r, \n, \x1B, \xC2\x9B), so a file cannot move
// the cursor, recolour or retitle the user's terminal.  Tabs and
// well-formed UTF-8 stay as they are.
std::string printable_text(std::string_view text);

// The length of the character at text[at] that a terminal shows as it is:
// 1 for a printable ASCII character or a tab, 2 to 4 for a well-formed UTF-8
// sequence other than a C1 control; 0 for what printable_text escapes.
size_t printable_character(std::string_view text, size_t at);

}  // namespace phylab
