// The one wait of the tests for a state that announces itself by no event
// (a model's link, a counter, a file's text): asked again and again until it
// holds or a deadline of real time has passed.
#pragma once

#include <functional>

namespace phylab::testing {

// Asks `done` every `step_ms` until it holds or `limit_ms` of real time have
// passed since the call; true when it held.  A busy machine makes the wait
// longer in steps, never shorter in time.
bool wait_until(const std::function<bool()>& done, int limit_ms = 5000, int step_ms = 20);

}  // namespace phylab::testing
