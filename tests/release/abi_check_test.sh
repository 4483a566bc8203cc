#!/bin/sh
# SPDX-License-Identifier: MIT
# lib/abi/check on a two-call library built four ways: the same interface
# passes; an added call asks for the baseline to be updated; a removed call
# and a changed parameter type fail as incompatible.
#   abi_check_test.sh CHECK_SCRIPT WORK_DIR
set -u
check=$1 work=$2
rm -rf "$work" && mkdir -p "$work/include" || exit 1
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$work/include/tiny.h" <<'H'
#ifdef CHANGED
typedef long tiny_count;
#else
typedef int tiny_count;
#endif
struct tiny_song { int size; tiny_count steps; };
int tiny_steps(const struct tiny_song* song);
#ifndef REMOVED
int tiny_size(const struct tiny_song* song);
#endif
#ifdef ADDED
int tiny_added(void);
#endif
H
cat >"$work/tiny.c" <<'C'
#include "tiny.h"
int tiny_steps(const struct tiny_song* song) { return (int)song->steps; }
#ifndef REMOVED
int tiny_size(const struct tiny_song* song) { return song->size; }
#endif
#ifdef ADDED
int tiny_added(void) { return 1; }
#endif
C
build() {  # build VARIANT: the library as that variant
  cc -g -shared -fPIC ${1:+-D$1} -I"$work/include" -Wl,-soname,libtiny.so.1 -o "$work/libtiny.so" "$work/tiny.c" ||
    fail "cannot build the $1 variant"
}

build ""
abidw --no-corpus-path --no-architecture --no-show-locs --headers-dir "$work/include" --drop-private-types \
      --drop-undefined-syms --exported-interfaces-only --out-file "$work/tiny.abi" "$work/libtiny.so" || fail "abidw failed"
out=$(sh "$check" "$work/tiny.abi" "$work/libtiny.so" 2>&1) || fail "unchanged library rejected: $out"

# variant | what the check must say
for case in "ADDED|baseline needs updating" "REMOVED|incompatible ABI change" "CHANGED|incompatible ABI change"; do
  variant=${case%%|*} expected=${case#*|}
  build "$variant"
  out=$(sh "$check" "$work/tiny.abi" "$work/libtiny.so" 2>&1) && fail "$variant passed: $out"
  echo "$out" | grep -q "$expected" || fail "$variant: expected '$expected', got: $out"
done
rm -rf "$work"
echo "abi check: unchanged passes, addition asks for a new baseline, removal and change fail"
