#!/bin/sh
# SPDX-License-Identifier: MIT
# The library as a project that vendors it builds it: configured with every
# other part off and every other part's packages ruled out (so configuring
# fails if the library's part looks for one), built and installed; then a
# tiny C project that takes it in through add_subdirectory as a static
# library, and a program linked against that installation through
# `pkg-config --static`. Each program must render what kwplay --render writes.
# The trees live at a fixed place in the build folder, so ccache serves a
# second run. Usage: alone_test.sh SOURCE_DIR WORK_DIR KWPLAY_PROGRAM
source=$1
work=$2
kwplay=$3
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
example=$source/docs/examples/render_raw.c
module=$source/modules/pixel_garden.kwm

set -- -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$source" CCACHE_NOHASHDIR=true
  set -- "$@" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
fi
log=$work/log
step() {  # step WHAT COMMAND...: runs it quietly, shows its output on failure
  what=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; fail "$what"; }
}

"$kwplay" --render "$work/expected.raw" "$module" >/dev/null || fail "kwplay --render"
check() {  # check NAME PROGRAM
  "$2" "$module" "$work/$1.raw" >/dev/null || fail "$1 exited $?"
  cmp "$work/expected.raw" "$work/$1.raw" || fail "$1 rendered other bytes than kwplay --render"
}

# 1. The library alone, shared, as its own project.
step "configuring the library alone" cmake -S "$source" -B "$work/alone" "$@" \
  -DKW_PROGRAMS=OFF -DKW_GSTREAMER=OFF -DBUILD_TESTING=OFF
step "building the library alone" cmake --build "$work/alone"
step "installing the library alone" cmake --install "$work/alone" --prefix "$work/shared"
libdir=$(dirname "$(find "$work/shared" -name libkwplay.so.1 | head -1)")
[ "$libdir" != . ] || fail "no libkwplay.so.1 installed"
find "$work/shared" -name 'kwplay*' -path '*bin*' | grep -q . && fail "a program was installed"
grep -q '^Libs.private' "$libdir/pkgconfig/kwplay.pc" && fail "the shared library's kwplay.pc has Libs.private"

# 2. Vendored through add_subdirectory, static; only the program's targets.
mkdir -p "$work/app"
cat >"$work/app/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(vendoring_app LANGUAGES C CXX)  # libkwplay.a is C++ inside: the C++ runtime links with it
set(BUILD_SHARED_LIBS OFF)
add_subdirectory("$source" kwplay)
add_executable(render_raw "$example")
target_link_libraries(render_raw PRIVATE kwplay::kwplay)
EOF
step "configuring the vendoring project" cmake -S "$work/app" -B "$work/app/build" "$@"
step "building the vendoring project" cmake --build "$work/app/build" --target render_raw
[ -f "$work/app/build/kwplay/lib/libkwplay.a" ] || fail "no static libkwplay.a"
ldd "$work/app/build/render_raw" | grep -q kwplay && fail "render_raw loads a shared libkwplay"
check vendored "$work/app/build/render_raw"

# 3. The static installation through pkg-config's private libraries.
step "installing the static library" cmake --install "$work/app/build" --prefix "$work/static"
pc=$(find "$work/static" -name kwplay.pc | head -1)
grep -q '^Libs.private:' "$pc" || fail "the static library's kwplay.pc lacks Libs.private"
export PKG_CONFIG_PATH=${pc%/*}
# shellcheck disable=SC2046
step "linking C against the static library" cc -std=c11 -o "$work/static_c" "$example" \
  $(pkg-config --static --cflags --libs kwplay)
check static "$work/static_c"
rm -rf "$work"
echo "the library builds alone, vendors through add_subdirectory and links statically through pkg-config"
