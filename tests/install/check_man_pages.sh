#!/usr/bin/env bash
# The man pages are written by hand (packaging/man); this keeps them honest:
# each has the usual sections and a date, passes mandoc -Tlint, names no
# folder of the machine it was built on, and describes every option (and, for
# phylab-cli, every command) that the program's --help prints.  The bench
# options may be described in phylab-sim(1) alone.
#   check_man_pages.sh MAN_FOLDER BIN_FOLDER
# MAN_FOLDER holds phylab.1 phylab-cli.1 phylab-sim.1, plain or gzipped.
set -euo pipefail
man_dir="$1"
bin_dir="$2"
bad=0
complain() { echo "FAIL: $*" >&2; bad=1; }

page_file() { local f; for f in "$man_dir/$1.1" "$man_dir/$1.1.gz"; do [ -e "$f" ] && { echo "$f"; return; }; done; }
# The page as a reader sees it, without formatting or hyphenation.
rendered() { mandoc -Tascii -Owidth=1000 "$1" | sed 's/.\x08//g'; }

sim_page=$(page_file phylab-sim)
[ -n "$sim_page" ] || { echo "FAIL: no phylab-sim.1 in $man_dir" >&2; exit 1; }
sim_text=$(rendered "$sim_page")

for program in phylab phylab-cli phylab-sim; do
  [ -x "$bin_dir/$program" ] || continue
  page=$(page_file "$program")
  [ -n "$page" ] || { complain "no man page of $program in $man_dir"; continue; }
  lint=$(mandoc -Tlint -W style "$page" 2>&1) || complain "mandoc -Tlint on $page: $lint"
  source=$(zcat -f "$page")
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
    grep -q "^\.SH \"\?$section\"\?\$" <<<"$source" || complain "$page has no $section section"
  done
  grep -Eq '^\.TH [^ ]+ 1 "?[0-9]{4}-[0-9]{2}-[0-9]{2}"? ' <<<"$source" || complain "$page has no date in .TH"
  for folder in "$HOME" /work /tmp /root "$(cd "$bin_dir/.." && pwd)"; do
    [ -n "$folder" ] && [ "$folder" != / ] || continue
    ! grep -qF "$folder/" <<<"$source" || complain "$page names $folder, a folder of the machine it was built on"
  done

  text=$(rendered "$page")
  help=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent "$bin_dir/$program" --help)
  # Options: "--name" at the start of a help line, after an optional "-x, ".
  while read -r option; do
    grep -qe "$option\b" <<<"$text" || grep -qe "$option\b" <<<"$sim_text" ||
      complain "$page does not describe $option"
  done < <(sed -n 's/^ \{2,\}\(-[a-zA-Z], \)\?\(--[a-z][a-z-]*\).*/\2/p' <<<"$help" | sort -u)
  if [ "$program" = phylab-cli ]; then
    while read -r command; do
      grep -qE "^ {7}$command( |$)" <<<"$text" || complain "$page does not describe the command $command"
    done < <(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)\( .*\)\?$/\1/p' <<<"$help" | sort -u)
  fi
done
[ "$bad" -eq 0 ] || exit 1
echo "man pages: ok"
