// Where the link layers send the messages a user must see (message boxes in
// the window program, stderr on the command line, a recorder in tests).
#pragma once

#include <string>

namespace phylab {

// Warning and Information are the program's two message boxes.  A Notice
// tells the user something worth knowing while nothing failed (the link
// works, only slower than it could): it is shown even where failures of an
// operation are reported in the caller's own words.
enum class MessageKind { Warning, Information, Notice };

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void message_box(MessageKind kind, const std::string& text) = 0;
};

}  // namespace phylab
