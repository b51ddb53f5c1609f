/*
 * Holds one armed reply fault behind a mutex. apply rewrites each reply it is given under that
 * fault, counts down the fault's frame budget, and resets to no fault when the budget runs out.
 */
#include "sim/board/reply_faults.h"

#include <algorithm>

namespace phylab::sim {

void ReplyFaults::set(ReplyFault fault) {
  std::lock_guard lock(mutex_);
  // A fault limited to zero frames could never hit a reply, so it is stored as none.
  if (fault.frames == 0) fault.kind = ReplyFaultKind::none;
  fault_ = std::move(fault);
}

void ReplyFaults::clear() {
  std::lock_guard lock(mutex_);
  fault_ = ReplyFault{};
}

ReplyFault ReplyFaults::current() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

Bytes ReplyFaults::apply(Bytes reply) {
  std::lock_guard lock(mutex_);
  switch (fault_.kind) {
    case ReplyFaultKind::none:
      return reply;
    case ReplyFaultKind::no_reply:
      reply.clear();
      break;
    case ReplyFaultKind::short_reply:
      reply.resize(reply.size() - std::min(fault_.drop, reply.size()));
      break;
    case ReplyFaultKind::extra_bytes:
      reply.insert(reply.end(), fault_.extra.begin(), fault_.extra.end());
      break;
  }
  // kEveryFrame is negative, so the countdown only runs for a positive budget.
  if (fault_.frames > 0 && --fault_.frames == 0) fault_ = ReplyFault{};
  return reply;
}

}  // namespace phylab::sim
