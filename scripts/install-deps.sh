#!/usr/bin/env bash
# Installs everything Pelisto's build and tests need on Debian 12. Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git
  clang libclang-rt-14-dev libfuzzer-14-dev lld
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libtbb-dev libspdlog-dev libfmt-dev nlohmann-json3-dev libssl-dev libbrotli-dev libseccomp-dev
  # codecs
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libgif-dev libtiff-dev libwebp-dev
  libopenexr-dev libjxl-dev libqoi-dev libstb-dev libraw-dev libheif-dev
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev webkit2gtk-driver xvfb xauth dbus-x11
  # end-to-end harness: real input through XTest, and a GTK drag source playing the file manager
  python3 libx11-6 libxtst6 python3-gi gir1.2-gtk-3.0
  # fixture tools used only by tests
  exiv2 libheif-examples imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The page needs Node.js 18 or newer with npm; use Debian's only when none is there.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Page packages, once the page exists.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/web/package-lock.json" ]; then
  (cd "$here/web" && npm ci --no-audit --no-fund)
fi
