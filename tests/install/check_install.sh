#!/usr/bin/env bash
# Installs the build under a fresh prefix (or takes a tree the Debian packages
# were unpacked into), then runs the installed programs with an empty
# environment: they must find their own libraries and the simulated chassis
# library by themselves, and the command lines phylab-sim prints must connect.
#   check_install.sh BUILD_DIR          install BUILD_DIR under a fresh prefix
#   check_install.sh --usr ROOT         ROOT/usr as unpacked from the packages
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check_tree() {  # check_tree ROOT: ROOT/bin, ROOT/share... as installed
  local root="$1"
  for f in bin/phylab bin/phylab-cli bin/phylab-sim \
           share/applications/phylab.desktop share/icons/hicolor/scalable/apps/phylab.svg \
           share/phylab/udev/60-phylab-ftdi.rules share/doc/phylab/examples/phy_status.txt \
           share/man/man1/phylab.1 share/man/man1/phylab-cli.1 share/man/man1/phylab-sim.1; do
    [ -e "$root/$f" ] || [ -e "$root/$f.gz" ] || fail "$root/$f is missing"
  done
  local lib
  lib=$(find "$root"/lib* -path '*/phylab/libsmartbits-sim.so' | head -n 1)
  [ -n "$lib" ] || fail "no simulated chassis library in a phylab folder under $root/lib*"
  [[ "$lib" == "$root/lib/$(uname -m)-linux-gnu/phylab/"* ]] || [ ! -e /etc/debian_version ] ||
    fail "the simulated chassis library is not in the multiarch folder: $lib"
  zcat -f "$root"/share/man/man1/phylab-cli.1* | grep -qF -- '\-\-sim' || fail "the man page of phylab-cli lacks its options"
  "$(dirname "$0")/check_runpath.sh" "$root" >/dev/null || fail "a program or library under $root searches an empty or relative folder"

  # No environment: no HOME, no PHYLAB_*, no LD_LIBRARY_PATH.
  local data="$work/data"
  mkdir -p "$data"; chmod 700 "$data"
  local out
  out=$(cd / && env -i PATH=/usr/bin:/bin XDG_DATA_HOME="$data" "$root/bin/phylab-cli" --sim shell "rd 2") \
    || fail "installed phylab-cli --sim failed: $out"
  [ "$out" = "2000" ] || fail "installed phylab-cli --sim shell 'rd 2' printed '$out', not the PHY identifier 2000"
  for p in phylab phylab-cli phylab-sim; do
    out=$(env -i PATH=/usr/bin:/bin "$root/bin/$p" --version) || fail "$p --version failed"
    [[ "$out" == "$p "[0-9]* ]] || fail "$p --version printed '$out'"
  done
  check_sim_command_lines "$root" "$lib"
}

# phylab-sim prints the phylab-cli and phylab command lines that connect to it;
# the phylab-cli one, run as printed, must reach the bench through its chassis.
check_sim_command_lines() {  # check_sim_command_lines ROOT LIBRARY
  local root="$1" lib="$2" out="$work/sim.out"
  # A sanitizer build's options (the leak suppressions) go through.
  local sanitizers=()
  for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do [ -n "${!v:-}" ] && sanitizers+=("$v=${!v}"); done
  : >"$out"
  env -i PATH=/usr/bin:/bin "${sanitizers[@]}" "$root/bin/phylab-sim" --chassis-port 0 >"$out" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do grep -q '^  .*phylab --port' "$out" && break; sleep 0.1; done
  local cli_line window_line
  cli_line=$(sed -n 's/^  \(.*phylab-cli --port .*\)$/\1/p' "$out")
  window_line=$(sed -n 's/^  \(.*phylab --port .*\)$/\1/p' "$out")
  if [ -z "$cli_line" ] || [ -z "$window_line" ]; then
    kill "$pid" 2>/dev/null; fail "phylab-sim printed no command lines: $(cat "$out")"
  fi
  grep -q "^chassis library: $lib\$" "$out" || { kill "$pid"; fail "phylab-sim names another chassis library than $lib: $(cat "$out")"; }
  [[ "$cli_line" == "$root/bin/phylab-cli --port /dev/pts/"*" --chassis 127.0.0.1:"*" --slot 4 --smartbits-lib $lib summary" ]] ||
    { kill "$pid"; fail "unexpected phylab-cli line: $cli_line"; }
  [[ "$window_line" == "$root/bin/phylab --port /dev/pts/"*" --smartbits-lib $lib" ]] ||
    { kill "$pid"; fail "unexpected phylab line: $window_line"; }
  local summary rc=0
  summary=$(cd / && env -i PATH=/usr/bin:/bin XDG_DATA_HOME="$work/data" "${sanitizers[@]}" bash -c "$cli_line" 2>&1) || rc=$?
  kill -INT "$pid"; wait "$pid" || true
  [ "$rc" -eq 0 ] || fail "the printed phylab-cli line failed ($rc): $cli_line: $summary"
  grep -q '^Link: ' <<<"$summary" && grep -q '^PHY address: ' <<<"$summary" || fail "the printed phylab-cli line did not read the PHY: $summary"
}

if [ "${1:-}" = "--usr" ]; then
  check_tree "$2/usr"
  echo "unpacked Debian packages: ok"
  exit 0
fi
build="$1"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "$work/prefix"
echo "install under a prefix: ok"
