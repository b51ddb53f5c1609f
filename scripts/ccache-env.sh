# Sourced by the scripts that build a tree (test.sh, test-sanitizers.sh,
# fuzz.sh): compile through ccache (installed by setup-deps.sh) and set
# `launcher` to the CMake options that say so.
#
# The cache is shared by every tree and every clone: paths under the source
# folder are hashed relative to it (CCACHE_BASEDIR) and the build folder is not
# hashed into debug builds (CCACHE_NOHASHDIR), so a fresh clone elsewhere hits
# what an earlier one compiled.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  export CCACHE_NOHASHDIR=1
fi
