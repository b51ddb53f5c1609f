#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh built:
#   - lintian finds nothing at error, warning or info level (the hardening tags
#     included), desktop-file-validate passes the desktop entry, mandoc -Tlint
#     and check_man_pages.sh pass the man pages;
#   - the split: the programs in phylab; the switch library with its shlibs and
#     symbols in libphylab-switch0, its headers, CMake package and unversioned
#     link in libphylab-switch-dev, the Designer plugin in Qt's own plugin
#     folder; the Python module in python3-phylab; libraries in the multiarch
#     folder; the documentation;
#   - unpacked, the programs run on their own (check_install.sh --usr), the
#     Python module reads the PHY of a simulated bench, and the CMake package
#     finds the library.
#   check_packages.sh DEB_FOLDER
set -euo pipefail
debs="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bad=0
complain() { echo "FAIL: $*" >&2; bad=1; }

version=$(dpkg-parsechangelog -l "$here/../../debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$debs/$1_${version}_$arch.deb"; }
packages=(phylab libphylab-switch0 libphylab-switch-dev libphylab-switch-designer)
# The Python module is built where pybind11 and python3-dev are installed.
[ -f "$(deb python3-phylab)" ] && packages+=(python3-phylab)
for p in "${packages[@]}"; do
  [ -f "$(deb $p)" ] || { echo "FAIL: no $(basename "$(deb $p)") in $debs" >&2; exit 1; }
done
contents() { dpkg-deb -c "$(deb "$1")" | awk '{ print $6 }' | sed 's|^\./|/|'; }
has() {  # has PACKAGE PATH...: the package holds each path
  local package="$1" list; shift
  list=$(contents "$package")
  for path in "$@"; do grep -qxF "$path" <<<"$list" || complain "$package lacks $path"; done
}

# --- Debian's checkers -------------------------------------------------------
lintian_out=$(lintian --display-level '>=info' --no-tag-display-limit "$debs"/*.deb 2>&1) || true
if grep -qE '^[EWI]: ' <<<"$lintian_out"; then
  complain "lintian findings (lintian --info explains them):"
  grep -E '^[EWI]: ' <<<"$lintian_out" >&2
fi

mkdir "$work/root"
for f in "$debs"/*.deb; do dpkg-deb -x "$f" "$work/root"; done
usr="$work/root/usr"
desktop-file-validate "$usr/share/applications/phylab.desktop" || complain "desktop-file-validate found problems"
for page in "$usr"/share/man/man1/*; do
  [[ "$page" == *.gz ]] || complain "$page is not compressed"
  lint=$(mandoc -Tlint -W style "$page" 2>&1) || complain "mandoc -Tlint on $page: $lint"
done
bash "$here/check_man_pages.sh" "$usr/share/man/man1" "$usr/bin" || complain "man pages"

# --- the split -----------------------------------------------------------------
has phylab /usr/bin/phylab /usr/bin/phylab-cli /usr/bin/phylab-sim \
  "/usr/lib/$multiarch/phylab/libsmartbits-sim.so" \
  /usr/share/man/man1/phylab.1.gz /usr/share/man/man1/phylab-cli.1.gz /usr/share/man/man1/phylab-sim.1.gz \
  /usr/share/applications/phylab.desktop /usr/share/phylab/udev/60-phylab-ftdi.rules \
  /usr/share/doc/phylab/copyright /usr/share/doc/phylab/changelog.gz \
  /usr/share/doc/phylab/examples/phy_status.txt
for doc in README.md docs/switch.md docs/cli-json.md; do
  contents phylab | grep -qE "^/usr/share/doc/phylab/${doc//./\\.}(\.gz)?\$" || complain "phylab lacks $doc in /usr/share/doc/phylab"
done
has libphylab-switch0 "/usr/lib/$multiarch/libphylab-switch.so.0" "/usr/lib/$multiarch/libphylab-switch.so.0.1"
has libphylab-switch-dev "/usr/lib/$multiarch/libphylab-switch.so" /usr/include/phylab/switch/switch.h \
  "/usr/lib/$multiarch/cmake/phylab-switch/phylab-switch-config.cmake"
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
has libphylab-switch-designer "$plugins/designer/libphylab-switch-designer.so"
! contents phylab | grep -q 'libphylab-switch' || complain "phylab carries the switch library"
! contents libphylab-switch0 | grep -qE '\.so$|/include/' || complain "libphylab-switch0 carries development files"

control="$work/control"
dpkg-deb -e "$(deb libphylab-switch0)" "$control"
grep -q "^libphylab-switch 0 libphylab-switch0" "$control/shlibs" 2>/dev/null || complain "libphylab-switch0 has no shlibs entry"
grep -q "^libphylab-switch.so.0 libphylab-switch0 " "$control/symbols" 2>/dev/null || complain "libphylab-switch0 has no symbols file"
[ "$(dpkg-deb -f "$(deb libphylab-switch0)" Multi-Arch)" = same ] || complain "libphylab-switch0 is not Multi-Arch: same"
dpkg-deb -f "$(deb libphylab-switch-designer)" Depends | grep -q 'libphylab-switch0 (>= ' ||
  complain "the Designer plugin does not depend on the library: $(dpkg-deb -f "$(deb libphylab-switch-designer)" Depends)"
dpkg-deb -f "$(deb phylab)" Depends | grep -q libqt6widgets6 || complain "phylab's dependencies were not computed"

# --- unpacked, everything runs ----------------------------------------------
bash "$here/check_install.sh" --usr "$work/root" || complain "the unpacked programs"

# The Python module, imported from the unpacked tree, reads the PHY of a
# simulated bench through the installed chassis library.
if [[ " ${packages[*]} " == *" python3-phylab "* ]]; then
  contents python3-phylab | grep -q '^/usr/lib/python3/dist-packages/phylab/_phylab\..*\.so$' ||
    complain "python3-phylab lacks the extension module"
  dpkg-deb -f "$(deb python3-phylab)" Depends | grep -q 'python3 (' || complain "python3-phylab has no python3 dependency"
  identifier=$(cd / && env -i PATH=/usr/bin:/bin HOME="$work" PYTHONPATH="$usr/lib/python3/dist-packages" \
    /usr/bin/python3 -c 'import phylab
with phylab.Bench.simulated() as bench:
    print("%04X" % bench.dut.read(2))' 2>&1) || true
  [ "$identifier" = 2000 ] || complain "the unpacked Python module did not read the PHY identifier 2000: $identifier"
fi

# The CMake package of libphylab-switch-dev finds the library it was packed with.
mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
find_package(phylab-switch REQUIRED)
get_target_property(location phylab::switch IMPORTED_LOCATION_RELWITHDEBINFO)
if(NOT location)
  get_target_property(location phylab::switch IMPORTED_LOCATION_NOCONFIG)
endif()
if(NOT EXISTS "${location}")
  message(FATAL_ERROR "phylab::switch points at '${location}', which does not exist")
endif()
message(STATUS "phylab::switch: ${location}")
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$usr" >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; complain "find_package(phylab-switch) from the unpacked -dev package failed"; }

[ "$bad" -eq 0 ] || exit 1
echo "Debian packages: lintian, desktop-file-validate, mandoc clean; split and contents ok; unpacked programs run"
