#!/usr/bin/env bash
# Installs the build under a fresh prefix and builds the Debian package, then
# runs the installed and the extracted programs with an empty environment: they
# must find their own libraries and the simulated chassis library by
# themselves.
#   check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check_tree() {  # check_tree ROOT: ROOT/bin, ROOT/share... as installed
  local root="$1"
  for f in bin/phylab bin/phylab-cli bin/phylab-sim \
           share/applications/phylab.desktop share/icons/hicolor/scalable/apps/phylab.svg \
           share/phylab/udev/60-phylab-ftdi.rules share/phylab/examples/phy_status.txt \
           share/man/man1/phylab.1 share/man/man1/phylab-cli.1 share/man/man1/phylab-sim.1; do
    [ -e "$root/$f" ] || fail "$root/$f is missing"
  done
  ls "$root"/lib*/phylab/libsmartbits-sim.so* >/dev/null 2>&1 || fail "no simulated chassis library under $root/lib*/phylab"
  grep -q -- '--sim' "$root/share/man/man1/phylab-cli.1" || fail "the man page of phylab-cli lacks its options"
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
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "$work/prefix"
echo "install under a prefix: ok"

if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack -G DEB failed"
  deb=$(ls "$work"/pkg/phylab_*_*.deb) || fail "no phylab_<version>_<arch>.deb"
  dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "the package's dependencies were not computed: $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -x "$deb" "$work/root"
  check_tree "$work/root/usr"
  echo "Debian package $(basename "$deb"): ok"
fi
