#!/usr/bin/env bash
# Runs the tests that wait on processes, terminals, signals, timers and
# sockets N times each under load, and fails on the first failure.
#
#   scripts/stress-tests.sh N [BUILD_DIR]      BUILD_DIR defaults to build/
#
# The load is the whole suite at -j4 run again and again beside them, as on a
# busy CI machine.  The tests themselves run at -j2, each up to N times
# (ctest --repeat until-fail:N): the first failure stops the run with its
# output.  The build tree must be built (scripts/test.sh).
#
# Which tests: the ctest label "timing" (set in the tests' CMakeLists, see
# cmake/PhylabTest.cmake) is the one place that names them.  STRESS_ONLY=REGEX
# narrows them (ctest -R), to run again the ones a run did not get through.
set -euo pipefail
runs="${1:-}"
case "$runs" in ''|*[!0-9]*) echo "usage: $0 N [BUILD_DIR]" >&2; exit 2 ;; esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${2:-$root/build}" && pwd)"
[ -f "$build/CTestTestfile.cmake" ] || { echo "stress-tests: no build tree at $build (run scripts/test.sh)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

log="$(mktemp -d)"
load_pid=""
cleanup() {
  if [ -n "$load_pid" ]; then
    kill -TERM -- "-$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

only=()
[ -n "${STRESS_ONLY:-}" ] && only=(-R "$STRESS_ONLY")
selected=$(ctest --test-dir "$build" -N -L timing "${only[@]}" | sed -n 's/^Total Tests: //p')
[ "${selected:-0}" -gt 0 ] || { echo "stress-tests: no test carries the label 'timing' in $build" >&2; exit 1; }
echo "stress-tests: $selected tests labelled 'timing', up to $runs runs each, with the whole suite at -j4 beside them"

# The load: the rest of the suite, round after round, in a process group of
# its own so it ends with this script.  Its own failures are counted apart
# (they are not the tests under stress) and listed at the end.
set -m
(
  round=0
  while :; do
    round=$((round + 1))
    ctest --test-dir "$build" -j4 -LE timing --timeout 300 >"$log/load-$round.log" 2>&1 || \
      echo "load round $round: $(grep -c '\*\*\*' "$log/load-$round.log" || true) failing, see $log/load-$round.log" >>"$log/load-failures"
  done
) &
load_pid=$!
set +m

# A test program or program rebuilt while the tests run fails them for a
# reason of its own (it cannot be started while it is written): said at the end.
touch "$log/started"
started=$(date +%s)
status=0
ctest --test-dir "$build" -L timing "${only[@]}" -j2 --repeat "until-fail:$runs" --output-on-failure --timeout 300 \
  >"$log/stress.log" 2>&1 || status=$?
took=$(( $(date +%s) - started ))
tail -n 40 "$log/stress.log"
if [ -f "$log/load-failures" ]; then
  echo "stress-tests: the suite that made the load failed meanwhile (not a test under stress):"
  cat "$log/load-failures"
fi
rebuilt=$(find "$build/bin" "$build/lib" -newer "$log/started" -type f 2>/dev/null | sed "s|^$build/||" | tr '\n' ' ')
if [ -n "$rebuilt" ]; then
  echo "stress-tests: rebuilt while the tests ran (a failure to start one of them is that): $rebuilt"
fi
if [ "$status" -ne 0 ]; then
  echo "stress-tests: FAILED after ${took} s (whole log: $log/stress.log)" >&2
  exit 1
fi
echo "stress-tests: every one of the $selected tests passed $runs times under load (${took} s)"
rm -rf "$log"
