#!/usr/bin/env bash
# Builds the Debian package from the release build, unpacks it into a scratch folder and checks
# what a user's machine would get: the menu entry, the metadata, the icons, the copyright file,
# run-time dependencies only, no test program or test variable, lintian's verdict, the manual page
# and the changelog, and the unpacked program started in Xvfb to its first paint with the worker
# beside it.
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
# The packaged programs are the shipped code alone: the window cases' program (built beside them,
# it answers dialogs from its environment) is not among them, and no file holds a name of the test
# variables, which only that program reads.
if [ -n "$(find "$scratch" -name 'pelisto-under-test*' -print -quit)" ]; then
  fail "the test program pelisto-under-test is in the package"
fi
while IFS= read -r file; do
  fail "${file#"$scratch"/} holds a PELISTO_TEST_ name"
done < <(grep -rlaF PELISTO_TEST_ "$scratch" || true)
desktop-file-validate "$scratch/usr/share/applications/com.tollbeck.pelisto.desktop" || fail "the menu entry"
appstreamcli validate --no-net "$scratch/usr/share/metainfo/com.tollbeck.pelisto.metainfo.xml" || fail "the metadata"
for size in 16 24 32 48 64 128 256 512; do
  [ -f "$scratch/usr/share/icons/hicolor/${size}x${size}/apps/com.tollbeck.pelisto.png" ] || fail "no ${size} px icon"
done
# Debian's policy asks every package for its copyright file, in the machine-readable format here:
# the program's own files under the MIT licence, whose text the file carries.
copyright="$scratch/usr/share/doc/pelisto/copyright"
if [ -f "$copyright" ] && [ ! -L "$copyright" ] && [ "$(stat -c %A "$copyright" | cut -c8)" = r ]; then
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in the machine-readable format 1.0"
  grep -qx 'Upstream-Name: Pelisto' "$copyright" || fail "the copyright file names no Upstream-Name Pelisto"
  # The paragraph of "Files: *" (up to the next blank line) gives the MIT licence, and a paragraph
  # of its own holds the licence's text.
  own=$(awk -v RS= '/^Files: \*\n/' "$copyright")
  grep -qx 'License: MIT' <<<"$own" || fail "the copyright file does not put the program's own files under the MIT licence"
  text=$(awk -v RS= '/^License: MIT\n/' "$copyright")
  grep -q 'Permission is hereby granted, free of charge' <<<"$text" || fail "the copyright file does not hold the MIT licence's text"
else
  fail "usr/share/doc/pelisto/copyright is not in the package as a file everyone may read"
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "the package names no dependencies"
if grep -Eq -- '-dev( |,|$)' <<<"$depends"; then fail "a build-time package among the dependencies"; fi
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
for font in fonts-noto-core fonts-noto-cjk; do
  grep -q "$font" <<<"$recommends" || fail "the package does not recommend $font, which draws the interface's languages"
done

# Debian's own check of the package: no error and no warning. Its informational tags tell whether
# the programs carry the distribution's hardening (full RELRO with BIND_NOW, fortified functions).
lintian_out=$(lintian -I --fail-on none "$deb" 2>&1) || fail "lintian did not run: $lintian_out"
echo "$lintian_out"
if grep -Eq '^[EW]: ' <<<"$lintian_out"; then fail "lintian reports errors or warnings"; fi
if grep -Eq '^I: .*hardening-' <<<"$lintian_out"; then fail "a program is built without the hardening flags"; fi
[ -f "$scratch/usr/share/man/man1/pelisto.1.gz" ] || fail "no manual page for pelisto"
[ -f "$scratch/usr/share/doc/pelisto/changelog.Debian.gz" ] || fail "no changelog.Debian.gz"
grep -q "^ -- $(dpkg-deb -f "$deb" Maintainer)  " <(zcat "$scratch/usr/share/doc/pelisto/changelog.Debian.gz") \
  || fail "the changelog's last entry is not signed by the package's maintainer"
zcat "$scratch/usr/share/doc/pelisto/changelog.Debian.gz" | head -n 1 | grep -qF "($(dpkg-deb -f "$deb" Version))" \
  || fail "the changelog's last entry is not the package's version"

python3 scripts/package_start.py "$scratch" || fail "the unpacked program"
[ "$failures" -eq 0 ] && echo "package check passed"
[ "$failures" -eq 0 ]
