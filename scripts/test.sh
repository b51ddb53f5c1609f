#!/usr/bin/env bash
# Builds everything and runs every test.
#
# The tests run in two passes: those that compute at -j2 (the machine's
# cores), then those that spend their time waiting on the simulated bench in
# real time (ctest label "sleeps") at -j8.  Long tests start first: on a tree
# that has not run them yet, ctest takes their costs from tests/ctest-costs.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
source scripts/ccache-env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j2
bash scripts/run-tests.sh build
