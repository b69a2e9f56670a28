#!/usr/bin/env bash
# Builds the Debian package from the release build, unpacks it into a scratch folder and checks
# what a user's machine would get: the menu entry, the metadata, the icons, run-time dependencies
# only, and the unpacked program started in Xvfb to its first paint with the worker beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-web.sh
if [ ! -f build/release/build.ninja ]; then
  cmake --preset release >/dev/null
fi
cmake --build --preset release -j "$(nproc)"
rm -f build/release/pelisto_*.deb
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls build/release/pelisto_*.deb)
echo "== $deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

for path in usr/bin/pelisto usr/libexec/pelisto/pelisto-decode-worker; do
  [ -x "$scratch/$path" ] || fail "$path is not in the package"
done
desktop-file-validate "$scratch/usr/share/applications/com.tollbeck.pelisto.desktop" || fail "the menu entry"
appstreamcli validate --no-net "$scratch/usr/share/metainfo/com.tollbeck.pelisto.metainfo.xml" || fail "the metadata"
for size in 16 24 32 48 64 128 256 512; do
  [ -f "$scratch/usr/share/icons/hicolor/${size}x${size}/apps/com.tollbeck.pelisto.png" ] || fail "no ${size} px icon"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "the package names no dependencies"
if grep -Eq -- '-dev( |,|$)' <<<"$depends"; then fail "a build-time package among the dependencies"; fi
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
for font in fonts-noto-core fonts-noto-cjk; do
  grep -q "$font" <<<"$recommends" || fail "the package does not recommend $font, which draws the interface's languages"
done

python3 scripts/package_start.py "$scratch" || fail "the unpacked program"
[ "$failures" -eq 0 ] && echo "package check passed"
[ "$failures" -eq 0 ]
