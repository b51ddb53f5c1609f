#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need,
# then checks that CMake really finds each package the build asks for.
# Safe to run again: packages already present are left as they are.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

# Installed with --no-install-recommends, so a package that another one only
# recommends (libqt6opengl6-dev for Qt's UiTools) is listed here by name.
# chromium renders the report's HTML page in a test (headless, offline).
# debhelper, fakeroot, lintian, desktop-file-utils and mandoc build and check
# the Debian packages (scripts/package.sh).
# nlohmann-json3-dev reads the program's JSON in the tests; python3-jsonschema
# validates the JSON documents against docs/schema/ in a test.
# pybind11-dev and python3-dev build the phylab Python module; python3-pytest
# and python3-pytest-xdist run its tests and the example production test.
# python3-labgrid: the module's labgrid driver and its example (pytest --lg-env).
# python3-mypy type-checks the shipped Python example as a strict user would.
# ccache keeps what every build tree compiled (scripts/ccache-env.sh).
# jq runs the README's and the man page's JSON examples (tests/docs).
# libsqlite3-dev and libpq-dev hold the results store's two databases;
# postgresql gives the store's tests a real server to start (initdb, pg_ctl).
# ser2net serves the simulated board's serial port over the network in the
# tests of the network board ports and in phylab-sim --board-tcp.
packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev python3 python3-jsonschema
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools libqt6uitools6 libqt6opengl6-dev libgl-dev
  libftdi1-dev
  fonts-dejavu-core
  chromium
  dpkg-dev file
  debhelper dh-python fakeroot lintian desktop-file-utils mandoc man-db
  locales jq
  pybind11-dev python3-dev python3-pytest python3-pytest-xdist python3-labgrid python3-mypy
  libsqlite3-dev libpq-dev postgresql
  ser2net
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The window's report is tested under a decimal-comma locale (numbers in the
# files it writes must not follow the user's locale).
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# Which Debian package provides each CMake package the build looks for.
declare -A provider=(
  [GTest]=libgtest-dev [Threads]=libc6-dev [benchmark]=libbenchmark-dev
  [PkgConfig]=pkg-config [libftdi1]=libftdi1-dev [nlohmann_json]=nlohmann-json3-dev
  [Qt6Core]=qt6-base-dev [Qt6Gui]=qt6-base-dev [Qt6Widgets]=qt6-base-dev [Qt6Test]=qt6-base-dev
  [Qt6OpenGL]=libqt6opengl6-dev [Qt6OpenGLWidgets]=libqt6opengl6-dev
  [Qt6UiPlugin]=qt6-tools-dev [Qt6UiTools]=qt6-tools-dev
  [Python3]=python3-dev [pybind11]=pybind11-dev
  [sqlite3]=libsqlite3-dev [libpq]=libpq-dev
)

probe_dir="$(mktemp -d)"
trap 'rm -rf "$probe_dir"' EXIT
if ! cmake -S "$here/cmake/deps-probe" -B "$probe_dir" >"$probe_dir/probe.log" 2>&1; then
  cat "$probe_dir/probe.log" >&2
  echo "setup-deps: the dependency probe could not be configured (see above)" >&2
  exit 1
fi
not_found=$(sed -n 's/^-- MISSING //p' "$probe_dir/probe.log")
if [ -n "$not_found" ]; then
  echo "setup-deps: CMake cannot find these packages after the install:" >&2
  for name in $not_found; do
    echo "  $name  (Debian package: ${provider[$name]:-unknown})" >&2
  done
  echo "Install them with: apt-get install --no-install-recommends <package>" >&2
  exit 1
fi

# The results store's tests start PostgreSQL's own server programs.
if ! compgen -G '/usr/lib/postgresql/*/bin/initdb' >/dev/null; then
  echo "setup-deps: PostgreSQL's initdb is missing (Debian package: postgresql)" >&2
  exit 1
fi

# The network board ports' tests start ser2net, which Debian keeps in /usr/sbin.
if ! command -v ser2net >/dev/null 2>&1 && [ ! -x /usr/sbin/ser2net ]; then
  echo "setup-deps: ser2net is missing (Debian package: ser2net)" >&2
  exit 1
fi

# The schema test runs Debian's python3 with Debian's jsonschema module.
if ! /usr/bin/python3 -c 'import jsonschema' 2>/dev/null; then
  echo "setup-deps: /usr/bin/python3 cannot import jsonschema (Debian package: python3-jsonschema)" >&2
  exit 1
fi

# The Python module's tests run Debian's python3 with Debian's pytest and xdist.
for pair in pytest:python3-pytest xdist:python3-pytest-xdist labgrid:python3-labgrid; do
  if ! /usr/bin/python3 -c "import ${pair%%:*}" 2>/dev/null; then
    echo "setup-deps: /usr/bin/python3 cannot import ${pair%%:*} (Debian package: ${pair#*:})" >&2
    exit 1
  fi
done
