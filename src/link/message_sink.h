// Where the link layers send the messages a user must see (message boxes in
// the window program, stderr on the command line, a recorder in tests).
#pragma once

#include <string>

namespace phylab {

enum class MessageKind { Warning, Information };

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void message_box(MessageKind kind, const std::string& text) = 0;
};

}  // namespace phylab
