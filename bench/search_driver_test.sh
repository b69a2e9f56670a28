#!/usr/bin/env bash
# The search driver over a folder with symbolic link loops beside a photo: each loop is reported
# and skipped, the photo is still decoded and searched, and the driver ends normally.
set -euo pipefail
driver=$1
root=$(mktemp -d /tmp/pel_search_driver_test_XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/photos/sub"
ln -s loop "$root/photos/loop"
ln -s b "$root/photos/a"
ln -s a "$root/photos/b"
ln -s ../sub/a "$root/photos/sub/a"
ln -s missing.jpg "$root/photos/dangling.jpg"
"$driver" --folder "$root/photos" --generate 1 --phases decode,cold --cache-dir "$root/cache" \
    >"$root/out" 2>"$root/err" || { echo "driver failed with $?"; cat "$root/out" "$root/err"; exit 1; }
cat "$root/out" "$root/err"
grep -q "^1 photos" "$root/out"
grep -q "decode alone: 1 photos .* 0 failures" "$root/out"
grep -q "first search (empty cache)" "$root/out"
grep -q "skipped $root/photos/loop: Too many levels of symbolic links" "$root/err"
grep -q "skipped $root/photos/a: Too many levels of symbolic links" "$root/err"
grep -q "skipped $root/photos/sub/a: Too many levels of symbolic links" "$root/err"
! grep -q "dangling" "$root/err"
echo "the driver skipped the loops"
