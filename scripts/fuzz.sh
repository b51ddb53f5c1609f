#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz, then runs each for SECONDS
# (default 60) over its seed corpus and dictionary.
#
#   scripts/fuzz.sh [SECONDS]
#
# Fails when any target crashes, leaks, runs out of memory or takes too long
# on one input; the input that did it is kept in build-fuzz/findings/<target>/
# (replay it with build-fuzz/bin/fuzz_<target> FILE).  New corpus entries go
# to build-fuzz/fuzz-corpus/<target>, never into the tree.
set -euo pipefail
seconds="${1:-60}"
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac
cd "$(dirname "$0")/.."
root="$(pwd)"

# The normal build's packages, then clang with libFuzzer and the sanitizers.
bash scripts/setup-deps.sh
bash scripts/install-clang.sh

source scripts/ccache-env.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPHYLAB_FUZZ=ON -DPHYLAB_WITH_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz --target fuzz_all -j2

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
for program in build-fuzz/bin/fuzz_*; do
  name="$(basename "$program")"
  case "$name" in *_replay) continue ;; esac
  target="${name#fuzz_}"
  corpus="build-fuzz/fuzz-corpus/$target"
  findings="build-fuzz/findings/$target"
  mkdir -p "$corpus" "$findings"
  seeds=("tests/fuzz/corpus/$target")
  [ -d "tests/fuzz/found/$target" ] && seeds+=("tests/fuzz/found/$target")
  dict=()
  [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
  echo "== $target: ${seconds} s"
  if "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$root/$findings/" "${dict[@]}" \
      "$corpus" "${seeds[@]}" >"build-fuzz/fuzz-$target.log" 2>&1; then
    grep -E "^stat::number_of_executed_units" "build-fuzz/fuzz-$target.log" || true
  else
    echo "   FAILED: see build-fuzz/fuzz-$target.log and $findings/" >&2
    grep -E "ERROR:|SUMMARY:|runtime error|Test unit written" "build-fuzz/fuzz-$target.log" | head -5 >&2 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds} s without a finding"
