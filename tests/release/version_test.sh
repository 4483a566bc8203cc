#!/bin/sh
# SPDX-License-Identifier: MIT
# One version everywhere: each program's --version, the library's pkg-config
# file and CMake package version file, and the GStreamer plugin, against the
# project's version.
#   version_test.sh VERSION BUILD_DIR PROGRAM... [--plugin PLUGIN.so]
set -u
version=$1 build=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  if [ "$1" = "--plugin" ]; then
    info=$(gst-inspect-1.0 "$2" 2>&1) || fail "gst-inspect-1.0 $2: $info"
    echo "$info" | grep -Eq "^ *Version +$version\$" || fail "the plugin does not say version $version: $info"
    shift 2
    continue
  fi
  name=$(basename "$1")
  out=$("$1" --version 2>/dev/null) || fail "$name --version failed"
  [ "$out" = "$name $version" ] || fail "$name --version printed '$out', not '$name $version'"
  shift
done

grep -qx "Version: $version" "$build/lib/kwplay.pc.in" || fail "kwplay.pc does not carry $version"
grep -q "set(PACKAGE_VERSION \"$version\")" "$build/lib/kwplayConfigVersion.cmake" ||
  fail "the CMake package version file does not carry $version"
echo "every program and file says $version"
