#!/bin/sh
# SPDX-License-Identifier: MIT
# ./play from another folder: the module path given is the caller's, not the
# repository's. The script runs in a copy of the repository's layout whose
# install, build and player only report what they were given.
set -eu
play=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/repo/build/console" "$work/repo/modules" "$work/elsewhere"
cp "$play" "$work/repo/play"
printf '#!/bin/sh\nexit 0\n' > "$work/repo/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' > "$work/repo/scripts/build"
printf '#!/bin/sh\nfor a; do if [ -f "$a" ]; then echo "found $a"; else echo "missing $a"; fi; done\n' \
  > "$work/repo/build/console/kwplay"
chmod +x "$work/repo/play" "$work/repo/scripts/install-deps" "$work/repo/scripts/build" \
  "$work/repo/build/console/kwplay"
: > "$work/elsewhere/other.kwm"
: > "$work/repo/modules/neon_drift.kwm"

cd "$work/elsewhere"
out=$(../repo/play other.kwm)
[ "$out" = "found other.kwm" ] || { echo "a path from another folder: $out"; exit 1; }
out=$(../repo/play)
case $out in found*/modules/neon_drift.kwm) ;; *) echo "the demo module: $out"; exit 1 ;; esac
