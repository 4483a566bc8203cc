#!/bin/sh
# SPDX-License-Identifier: MIT
# The real kwplay-app under the display: Ctrl+O opens the Open dialog, Escape
# closes it, Ctrl+Q quits with status 0 and "Bye"; without its interface file
# beside it the program says so and ends with -1; --help names the FILE arguments.
# Usage: program_test.sh path/to/kwplay-app
app=$1
[ -n "$DISPLAY" ] || { echo "no display"; exit 77; }
command -v xdotool >/dev/null || { echo "no xdotool"; exit 77; }
export GSETTINGS_BACKEND=memory GTK_A11Y=none NO_AT_BRIDGE=1
# In a sanitizer build, GTK's one-time allocations are not the program's leaks.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"  # the saved list goes there, not into the home folder
fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 1; }

"$app" >"$work/out" 2>"$work/err" &
pid=$!
wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^kwplay$' | head -1)
[ -n "$wid" ] || fail "no window"
xdotool windowfocus --sync "$wid" && xdotool key ctrl+o
timeout 10 xdotool search --sync --onlyvisible --name '^Open Module$' >/dev/null || fail "Ctrl+O showed no Open dialog"
xdotool key Escape
sleep 0.5
xdotool windowfocus --sync "$wid" && xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after Ctrl+Q"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(cat "$work/out")" = "Bye" ] || fail "printed '$(cat "$work/out")', not Bye"

cp "$app" "$work/kwplay-app"
"$work/kwplay-app" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 255 ] || fail "exit status $status without main.ui"
[ "$(cat "$work/out")" = "Cannot create NIB reference" ] || fail "printed '$(cat "$work/out")'"

"$app" --help >"$work/out" 2>&1 || fail "--help failed"
grep -q "kwplay-app \[OPTION.*\] \[FILE.*\]" "$work/out" || fail "--help shows no FILE arguments: $(cat "$work/out")"
grep -q "FILEs given go into the playlist" "$work/out" || fail "--help does not say what FILEs do"
echo "ok"
