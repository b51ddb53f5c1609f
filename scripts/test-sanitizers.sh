#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs every test.  CC and CXX choose the compiler (gcc by
# default; CC=clang CXX=clang++ for clang).
#
#   scripts/test-sanitizers.sh
#
# Any sanitizer report fails the test it happened in: UBSan stops at the
# first finding and LeakSanitizer checks every test program at its end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

export CC="${CC:-gcc}" CXX="${CXX:-g++}"
case "$CXX" in *clang*) bash scripts/install-clang.sh ;; esac
source scripts/ccache-env.sh
# -O1 and line tables only (-g1): what the sanitizers' reports need, and
# about half the build time of -O2 -g.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" \
  -DPHYLAB_SANITIZE=address,undefined -DPHYLAB_WITH_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j2

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
bash scripts/run-tests.sh build-asan
