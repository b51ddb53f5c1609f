// Faults on demand for the board's replies to read frames.  One fault is
// armed at a time; it hits the next `frames` read replies (or every one) and
// then disarms itself.  Safe to arm from a test thread while a server thread
// is answering.
#pragma once

#include <cstddef>
#include <mutex>

#include "link/board_frame.h"

namespace phylab::sim {

enum class ReplyFaultKind {
  none,
  no_reply,     // the reply is never sent
  short_reply,  // the last `drop` bytes of the reply are missing
  extra_bytes,  // `extra` follows the reply
};

inline constexpr int kEveryFrame = -1;

struct ReplyFault {
  ReplyFaultKind kind = ReplyFaultKind::none;
  int frames = kEveryFrame;  // read replies affected; kEveryFrame = until cleared
  size_t drop = 1;
  Bytes extra;
};

class ReplyFaults {
 public:
  void set(ReplyFault fault);
  void clear();
  ReplyFault current() const;
  // The bytes to send for `reply` under the armed fault (may be empty).
  Bytes apply(Bytes reply);

 private:
  mutable std::mutex mutex_;
  ReplyFault fault_;
};

}  // namespace phylab::sim
