#!/usr/bin/env bash
# Reads the dynamic section of every program and shared library under the
# given folders and fails on a search path (RUNPATH or RPATH) with an empty
# entry, which the loader takes for the current folder, or a relative entry
# other than $ORIGIN/...: either lets a library planted where the user
# happens to be load into the program.
#   check_runpath.sh FOLDER...
set -euo pipefail
command -v readelf >/dev/null || { echo "FAIL: readelf (binutils) is not installed" >&2; exit 1; }
checked=0
bad=0
while IFS= read -r -d '' file; do
  # ELF files only: programs, shared libraries and plugins.
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  dynamic=$(readelf -d "$file" 2>/dev/null) || continue
  checked=$((checked + 1))
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    entries="$path:"
    while [ -n "$entries" ]; do
      entry="${entries%%:*}"
      entries="${entries#*:}"
      case "$entry" in
        '') echo "FAIL: $file: search path [$path] has an empty entry" >&2; bad=1; break ;;
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}'*) ;;
        *) echo "FAIL: $file: search path [$path] has a relative entry '$entry'" >&2; bad=1; break ;;
      esac
    done
  done < <(sed -n 's/.*(\(RUNPATH\|RPATH\)).*path: \[\(.*\)\]$/\2/p' <<<"$dynamic")
done < <(find "$@" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
[ "$checked" -gt 0 ] || { echo "FAIL: no program or library found under $*" >&2; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "search paths of $checked programs and libraries: ok"
