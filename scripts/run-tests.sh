#!/usr/bin/env bash
# Runs every test of a built tree: the tests that compute at -j2, then the
# ones that only wait on the simulated bench in real time (label "sleeps") at
# -j8; both passes run to the end, and the run fails when either failed.
#
#   scripts/run-tests.sh BUILD_DIR [ctest options...]
#
# A tree that has not run its tests yet starts from tests/ctest-costs.txt, so
# the long tests start first (ctest keeps its own measured costs afterwards).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$costs" ] || ! grep -q . "$costs"; then
  mkdir -p "$(dirname "$costs")"
  cp "$root/tests/ctest-costs.txt" "$costs"
fi
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build" -j2 -LE sleeps --output-on-failure --no-tests=ignore "$@" || status=1
ctest --test-dir "$build" -j8 -L sleeps --output-on-failure --no-tests=ignore "$@" || status=1
exit "$status"
