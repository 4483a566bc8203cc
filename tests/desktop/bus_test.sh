#!/bin/sh
# SPDX-License-Identifier: MIT
# The real kwplay-app on a private session bus: MPRIS2 (introspection,
# properties, Volume, PlayPause, Next, Seek, SetPosition, PropertiesChanged and Seeked
# as a monitor sees them, Quit), and a second `kwplay-app FILE` handing its
# file to the first instance and leaving at once.
# Usage: bus_test.sh path/to/kwplay-app modules-folder   (run under dbus-run-session)
app=$1
modules=$2
[ -n "$DISPLAY" ] || { echo "no display"; exit 77; }
command -v gdbus >/dev/null || { echo "no gdbus"; exit 77; }
case "$DBUS_SESSION_BUS_ADDRESS" in ""|disabled:*) echo "no session bus"; exit 77;; esac
export GSETTINGS_BACKEND=memory GTK_A11Y=none NO_AT_BRIDGE=1 SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}"
work=$(mktemp -d) || exit 1
export XDG_CONFIG_HOME="$work/config"
trap 'kill $monitor 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; cat "$work/out" "$work/err" 2>/dev/null; exit 1; }
name=org.mpris.MediaPlayer2.kwplay
D="--session --dest $name --object-path /org/mpris/MediaPlayer2"
get() { gdbus call $D --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "$1"; }
call() { m=$1; shift; gdbus call $D --method "org.mpris.MediaPlayer2.Player.$m" "$@" >/dev/null || fail "$m failed"; }
# Waits up to ten seconds for the property to read as expected (a pattern).
expect() {
  for _ in $(seq 100); do
    value=$(get "$1")
    case "$value" in $2) return 0;; esac
    sleep 0.1
  done
  fail "$1 is $value, not $2"
}
cp "$modules/neon_drift.kwm" "$work/first.kwm"
cp "$modules/harbor_lights.kwm" "$work/second song"
printf 'not a module at all, just text that is long enough to be read......' >"$work/bad.kwm"

"$app" >"$work/out" 2>"$work/err" &
pid=$!
gdbus wait --session --timeout 20 "$name" || fail "no $name on the bus"
gdbus monitor --session --dest "$name" >"$work/monitor" 2>&1 &
monitor=$!
sleep 0.3

gdbus introspect $D >"$work/introspect" || fail "introspect"
for iface in org.mpris.MediaPlayer2 org.mpris.MediaPlayer2.Player; do
  grep -q "interface $iface " "$work/introspect" || fail "no interface $iface"
done
expect PlaybackStatus "*'Stopped'*"
gdbus call $D --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2 Identity | grep -q "'kwplay'" || fail "Identity"
# The desktop file is named after the application ID.
gdbus call $D --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2 DesktopEntry |
  grep -q "'org.kwplay.Desktop'" || fail "DesktopEntry"

# A second instance hands its files over and leaves; the first adds and plays them.
start=$(date +%s)
timeout 20 "$app" "$work/bad.kwm" "$work/first.kwm" "$work/second song" >"$work/second.out" 2>&1 || fail "second instance: $? $(cat "$work/second.out")"
[ $(( $(date +%s) - start )) -lt 10 ] || fail "the second instance took too long"
kill -0 "$pid" || fail "the first instance went away"
expect PlaybackStatus "*'Playing'*"
expect Metadata "*'xesam:title': <'Neon Drift'>*"
get Metadata | grep -q "'mpris:length': <int64 [1-9]" || fail "no length in $(get Metadata)"
expect CanGoNext "*true*"

# LoopStatus takes the interface's three values and refuses others.
setp() { gdbus call $D --method org.freedesktop.DBus.Properties.Set org.mpris.MediaPlayer2.Player "$1" "$2"; }
setp LoopStatus "<'Playlist'>" >/dev/null || fail "LoopStatus Playlist"
expect LoopStatus "*'Playlist'*"
setp LoopStatus "<'Bogus'>" >"$work/set" 2>&1 && fail "LoopStatus took Bogus"
grep -q "org.freedesktop.DBus.Error.InvalidArgs" "$work/set" || fail "LoopStatus Bogus: $(cat "$work/set")"
expect LoopStatus "*'Playlist'*"
setp LoopStatus "<'None'>" >/dev/null || fail "LoopStatus None"
expect LoopStatus "*'None'*"

# Volume reads and writes the player's volume (held to 0..1); a change is
# told as a moved slider's is, the sound follows, and it is kept.
expect Volume "*(<1.0>,)*"
setp Volume "<7.5>" >/dev/null || fail "Volume 7.5"
expect Volume "*(<1.0>,)*"
setp Volume "<0.25>" >/dev/null || fail "Volume 0.25"
expect Volume "*(<0.25>,)*"

call PlayPause
expect PlaybackStatus "*'Paused'*"
call PlayPause
expect PlaybackStatus "*'Playing'*"
call Next
expect Metadata "*'xesam:title': <'Harbor Lights'>*"
call Seek 20000000
expect Position "*int64 [1-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*"
track=$(get Metadata | sed -n "s/.*'mpris:trackid': <objectpath '\([^']*\)'>.*/\1/p")
[ -n "$track" ] || fail "no track id"
call SetPosition "$track" 5000000
call SetPosition /not/this/track 1000
call Stop
expect PlaybackStatus "*'Stopped'*"
sleep 0.5
grep -q "PropertiesChanged ('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': <'Paused'>" "$work/monitor" ||
  fail "no PropertiesChanged for Paused: $(cat "$work/monitor")"
grep -q "'Metadata': <{.*'xesam:title': <'Harbor Lights'>" "$work/monitor" || fail "no PropertiesChanged for Metadata"
grep -q "Player.Seeked (int64 2[0-9]\{7\},)" "$work/monitor" || fail "no Seeked signal after Seek"
grep -q "Player.Seeked (int64 5000000,)" "$work/monitor" || fail "no Seeked signal after SetPosition"
[ "$(grep -c 'Player.Seeked' "$work/monitor")" -eq 2 ] || fail "a stale track id moved the song"
grep -q "PropertiesChanged ('org.mpris.MediaPlayer2.Player', {'Volume': <0.25>}" "$work/monitor" ||
  fail "no PropertiesChanged for Volume"

gdbus call $D --method org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after Quit"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(cat "$work/out")" = "Bye" ] || fail "printed '$(cat "$work/out")'"
grep -q "second%20song" "$XDG_CONFIG_HOME/kwplay/playlist" || fail "the handed-over files were not saved in the list"
grep -qx "volume=0.25" "$XDG_CONFIG_HOME/kwplay/settings" || fail "the volume was not kept"
echo ok
