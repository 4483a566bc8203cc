#!/bin/sh
# SPDX-License-Identifier: MIT
# The desktop player's software-centre metadata: valid AppStream, its newest
# release the project's version with the changelog's date, and a desktop
# file that names the same icon.
#   metainfo_test.sh METAINFO CHANGELOG DESKTOP_FILE VERSION
set -u
metainfo=$1 changelog=$2 desktop=$3 version=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $out"
date=$(sed -n "s/^## \[$version\] - \([0-9-]*\)\$/\1/p" "$changelog")
[ -n "$date" ] || fail "CHANGELOG.md has no section for $version"
newest=$(grep -m1 '<release ' "$metainfo")
echo "$newest" | grep -q "version=\"$version\" date=\"$date\"" ||
  fail "the newest release in the metainfo is not $version of $date: $newest"
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
grep -qx "Icon=$id" "$desktop" || fail "the desktop file does not name the icon $id"
[ "$(basename "$desktop")" = "$id.desktop" ] || fail "the desktop file is not named after $id"
echo "metainfo valid, release $version of $date"
