#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build into a temporary prefix and runs what was installed: the
# files in their places, kwplay --version and --info on an installed module,
# where kwplay tells a file that is no module, the man pages through man -l
# (no warnings, no words run together), the .desktop file and the module
# type, the data folder the programs look in, and (under X) the desktop
# player finding its interface file there.
# Usage: install_test.sh BUILD_DIR DATA_FROM_BINDIR
build=$1
data_from_bin=$2
prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 1; }
# Words the markup ran together, as an alternating macro given a third word
# does (".BR --info ) and" renders as "--info)and"): a parenthesis or comma
# with letters on both sides, or a letter right before "(".
glued() { grep -nE '\)[[:alpha:]]|[[:alpha:]],[[:alpha:]]|[[:alpha:]]\([[:alpha:]]'; }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log"; fail "cmake --install"; }

for f in bin/kwplay share/man/man1/kwplay.1 share/kwplay/modules/neon_drift.kwm \
         share/kwplay/modules/pixel_garden.kwm share/kwplay/modules/harbor_lights.kwm; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/kwplay" ] || fail "bin/kwplay is not executable"
# The programs look for their data at this path from their own folder.
[ -f "$prefix/bin/$data_from_bin/modules/neon_drift.kwm" ] || fail "no modules at bin/$data_from_bin/modules"

version=$("$prefix/bin/kwplay" --version) || fail "kwplay --version failed"
echo "$version" | grep -Eqx 'kwplay [0-9]+\.[0-9]+\.[0-9]+' || fail "kwplay --version printed '$version'"
info=$("$prefix/bin/kwplay" --info "$prefix/share/kwplay/modules/neon_drift.kwm") || fail "kwplay --info failed"
echo "$info" | grep -qx 'Song name:     Neon Drift' || fail "kwplay --info printed: $info"

if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/kwplay.1" 2>"$prefix/man.err") || fail "man -l failed"
  [ -s "$prefix/man.err" ] && fail "man -l warned: $(cat "$prefix/man.err")"
  for heading in NAME SYNOPSIS OPTIONS KEYS "EXIT STATUS" EXAMPLES; do
    echo "$page" | grep -qx "$heading" || fail "the man page has no $heading"
  done
  echo "$page" | grep -q -- '--render out' || fail "the man page does not name --render"
  words=$(echo "$page" | glued) && fail "the man page runs words together: $words"
else
  echo "man is missing: the page was not rendered (scripts/install-deps installs man-db)"
fi

# Where kwplay tells that a file is no module, as its page's EXIT STATUS says
# (read from the source, which hyphenation cannot split): the plain run of one
# file on standard output in the player's words, a play list on standard error.
status_text=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$prefix/share/man/man1/kwplay.1" | tr '\n' ' ')
for said in 'tells a failure on standard output' '"Not a recognized module format"' \
            'In a play list, each file that cannot be played is told in one line on standard error'; do
  printf '%s\n' "$status_text" | grep -qF -- "$said" || fail "kwplay.1's EXIT STATUS does not say: $said"
done
printf 'plain words, no module here at all' >"$prefix/words.kwm"
"$prefix/bin/kwplay" "$prefix/words.kwm" </dev/null >"$prefix/plain.out" 2>"$prefix/plain.err"
[ $? -eq 255 ] || fail "the plain run of no module did not end with 255"
grep -qx 'Not a recognized module format' "$prefix/plain.out" || fail "the plain run did not say so on stdout: $(cat "$prefix/plain.out")"
[ -s "$prefix/plain.err" ] && fail "the plain run wrote to stderr: $(cat "$prefix/plain.err")"
"$prefix/bin/kwplay" --loops 1 "$prefix/words.kwm" </dev/null >"$prefix/list.out" 2>"$prefix/list.err"
[ $? -eq 255 ] || fail "a list of no module did not end with 255"
grep -qxF "kwplay: $prefix/words.kwm: Not a recognized module format" "$prefix/list.err" ||
  fail "a list did not say so on stderr: $(cat "$prefix/list.err")"
grep -q 'Not a recognized' "$prefix/list.out" && fail "a list said so on stdout"

gui=yes
[ -f "$build/desktop/kwplay-app" ] || gui=no
if [ "$gui" = yes ]; then
  for f in bin/kwplay-gl bin/kwplay-app share/kwplay/main.ui share/applications/org.kwplay.Desktop.desktop \
           share/man/man1/kwplay-gl.1 share/man/man1/kwplay-app.1; do
    [ -f "$prefix/$f" ] || fail "$f not installed"
  done
  if command -v man >/dev/null; then
    for program in kwplay-gl kwplay-app; do
      page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$program.1" 2>"$prefix/man.err") || fail "man -l $program.1 failed"
      [ -s "$prefix/man.err" ] && fail "man -l $program.1 warned: $(cat "$prefix/man.err")"
      for heading in NAME SYNOPSIS OPTIONS KEYS "EXIT STATUS" ENVIRONMENT FILES; do
        echo "$page" | grep -qx "$heading" || fail "the $program page has no $heading"
      done
      echo "$page" | grep -q SDL_AUDIODRIVER || fail "the $program page does not name SDL_AUDIODRIVER"
      words=$(echo "$page" | glued) && fail "the $program page runs words together: $words"
    done
  fi
  [ -e "$prefix/bin/main.ui" ] && fail "main.ui installed beside the programs, not with their data"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/org.kwplay.Desktop.desktop" || fail "the .desktop file is not valid"
  fi
  grep -qx 'Exec=kwplay-app %F' "$prefix/share/applications/org.kwplay.Desktop.desktop" || fail "the .desktop file does not start kwplay-app with files"
  # Modules first; then the playlists and the archives it opens, offered
  # under "Open with" beside the programs that own those types.
  mime=$(sed -n 's/^MimeType=//p' "$prefix/share/applications/org.kwplay.Desktop.desktop")
  case "$mime" in audio/x-kwplay-module\;*) ;; *) fail "the .desktop file does not declare the module type first: $mime" ;; esac
  for type in audio/x-mpegurl application/zip application/gzip application/x-7z-compressed application/x-lha; do
    case ";$mime" in *";$type;"*) ;; *) fail "the .desktop file does not accept $type" ;; esac
  done
  # Module files are known by their content whatever their name, and by .kwm.
  if command -v update-mime-database >/dev/null && command -v gio >/dev/null; then
    [ -f "$prefix/share/mime/packages/kwplay.xml" ] || fail "no shared-mime-info package installed"
    update-mime-database "$prefix/share/mime" || fail "update-mime-database"
    mkdir -p "$prefix/files" "$prefix/empty"
    cp "$prefix/share/kwplay/modules/neon_drift.kwm" "$prefix/files/a song (v3)"
    cp "$prefix/share/kwplay/modules/pixel_garden.kwm" "$prefix/files/older.bin"
    cp "$prefix/share/kwplay/modules/harbor_lights.kwm" "$prefix/files/OLDEST"
    printf 'plain words, no module here at all, long enough for a guess' >"$prefix/files/words.kwm"
    printf 'plain words, no module here at all, long enough for a guess' >"$prefix/files/words"
    type_of() {
      XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_DATA_HOME="$prefix/empty" gio info -a standard::content-type "$1" |
        sed -n 's/.*standard::content-type: //p'
    }
    for f in "a song (v3)" older.bin OLDEST words.kwm; do
      [ "$(type_of "$prefix/files/$f")" = audio/x-kwplay-module ] || fail "$f is $(type_of "$prefix/files/$f")"
    done
    [ "$(type_of "$prefix/files/words")" != audio/x-kwplay-module ] || fail "plain text taken for a module"
    if command -v update-desktop-database >/dev/null; then
      update-desktop-database "$prefix/share/applications" || fail "update-desktop-database"
      # GIO offers only programs it finds on the PATH.
      PATH="$prefix/bin:$PATH" XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_DATA_HOME="$prefix/empty" gio mime audio/x-kwplay-module |
        grep -q org.kwplay.Desktop.desktop || fail "kwplay-app is not offered for module files"
    fi
  else
    echo "no update-mime-database or gio: the module type was not checked"
  fi
  if [ -n "$DISPLAY" ] && command -v xdotool >/dev/null; then
    export GSETTINGS_BACKEND=memory GTK_A11Y=none NO_AT_BRIDGE=1 SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$prefix/config"
    "$prefix/bin/kwplay-app" >"$prefix/app.out" 2>&1 &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^kwplay$' | head -1)
    [ -n "$wid" ] || fail "the installed kwplay-app showed no window: $(cat "$prefix/app.out")"
    kill "$pid"
    wait "$pid" 2>/dev/null
    pid=
  else
    echo "no X display: the installed kwplay-app was not started"
  fi
fi
echo ok
