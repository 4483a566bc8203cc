#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and builds the guide's example
# against it twice, once through pkg-config and once through CMake's
# find_package, as strict C11 and as C++; each program's output, and the
# installed GStreamer plugin's, must be the bytes kwplay --render writes.
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR
build=$1
source=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix=$work/prefix
example=$source/docs/examples/render_raw.c
module=$source/modules/pixel_garden.kwm

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
libdir=$(dirname "$(find "$prefix" -name libkwplay.so.1 | head -1)")
[ -n "$libdir" ] || fail "libkwplay.so.1 not installed"
[ -L "$libdir/libkwplay.so" ] || fail "no libkwplay.so development link"
[ -f "$prefix/include/kwplay/kwplay.h" ] || fail "kwplay/kwplay.h not installed"
soname=$(readelf -d "$libdir/libkwplay.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libkwplay.so.1 ] || fail "soname is '$soname'"

"$prefix/bin/kwplay" --render "$work/expected.raw" "$module" >/dev/null || fail "kwplay --render"
check() {  # check NAME PROGRAM
  LD_LIBRARY_PATH=$libdir "$2" "$module" "$work/$1.raw" >"$work/$1.out" || fail "$1 exited $?"
  grep -q '"Pixel Garden"' "$work/$1.out" || fail "$1 printed: $(cat "$work/$1.out")"
  cmp "$work/expected.raw" "$work/$1.raw" || fail "$1 rendered other bytes than kwplay --render"
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
pkg-config --exists 'kwplay >= 1.0' || fail "pkg-config does not find kwplay"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -pedantic -Werror -o "$work/pc_c" "$example" $(pkg-config --cflags --libs kwplay) \
  || fail "C11 build through pkg-config"
check pc_c "$work/pc_c"
# shellcheck disable=SC2046
c++ -x c++ -std=c++17 -Wall -Wextra -Werror -o "$work/pc_cxx" "$example" $(pkg-config --cflags --libs kwplay) \
  || fail "C++ build through pkg-config"
check pc_cxx "$work/pc_cxx"

cmake -S "$source/tests/library/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE="$example" >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "find_package(kwplay)"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "CMake build"; }
check cmake "$work/cmake/render_raw"

# The installed GStreamer plugin finds the installed library on its own.
plugin=$(find "$prefix" -name libgstkwplay.so | head -1)
[ -n "$plugin" ] || fail "libgstkwplay.so not installed"
case $plugin in "$libdir"/gstreamer-1.0/*) ;; *) fail "plugin installed at $plugin" ;; esac
export GST_PLUGIN_PATH="$libdir/gstreamer-1.0" GST_REGISTRY="$work/registry.bin"
# gst-launch can hang after an error: a time limit, and the output is what counts.
timeout 60 gst-launch-1.0 -q filesrc location="$module" ! kwplaydec ! filesink location="$work/gst.raw" \
  || fail "the installed plugin did not play the module"
cmp "$work/expected.raw" "$work/gst.raw" || fail "the installed plugin rendered other bytes than kwplay --render"
echo "pkg-config (C11, C++) and CMake consumers and the installed plugin render what kwplay --render writes"
