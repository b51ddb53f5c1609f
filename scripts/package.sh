#!/usr/bin/env bash
# Builds the Debian packages from an existing build tree (build/ unless given)
# and checks them (tests/install/check_packages.sh: lintian, desktop-file-validate,
# mandoc -Tlint, the split, and the unpacked programs run).  It compiles
# nothing: debian/rules installs the build tree with `cmake --install`, so the
# packages hold what the tests ran on.  Build with scripts/test.sh first.
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]      OUT_DIR defaults to BUILD_DIR/packages
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$build/packages}"
[ -f "$build/CMakeCache.txt" ] || { echo "package.sh: no build tree at $build (run scripts/test.sh)" >&2; exit 1; }

# dpkg-buildpackage writes debian/tmp, debian/<package>/ and the .debs beside
# the source folder: it runs in a copy of debian/ so the work tree stays clean.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/phylab"
cp -a "$root/debian" "$work/phylab/"
(
  cd "$work/phylab"
  export PHYLAB_BUILD_DIR="$build"
  export DEB_BUILD_OPTIONS="noautodbgsym nocheck"
  dpkg-buildpackage --build=binary --no-sign --no-pre-clean >"$work/build.log" 2>&1
) || { cat "$work/build.log" >&2; echo "package.sh: dpkg-buildpackage failed (log above)" >&2; exit 1; }

mkdir -p "$out"
rm -f "$out"/*.deb
mv "$work"/*.deb "$out"/
echo "Debian packages in $out:"
ls -1 "$out"/*.deb
bash "$root/tests/install/check_packages.sh" "$out"
