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
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev zlib1g-dev libgif-dev libtiff-dev libwebp-dev
  libopenexr-dev libjxl-dev libqoi-dev libstb-dev libraw-dev libheif-dev
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev webkit2gtk-driver xvfb xauth dbus-x11
  # end-to-end harness: real input through XTest, a GTK drag source playing the file manager, the
  # window lookups (xwininfo), and Pillow, which draws the results screens' photos
  python3 libx11-6 libxtst6 python3-gi gir1.2-gtk-3.0 x11-utils python3-pil
  # fixture tools used only by tests
  exiv2 libheif-examples imagemagick
  # volumes the tests mount: a folder seen as another device, and a network share of the window
  # cases (bindfs, with -o subtype=sshfs for the share), and the tests' own FUSE volumes
  # (case-insensitive, renumbering its inodes), and an ext4 image with a Trash at its top, attached
  # again through another loop device (losetup)
  bindfs fuse3 libfuse3-dev e2fsprogs mount
  # an NTFS image through ntfs-3g (a volume that refuses rename's no-replace flag), and the
  # desktop's own view of the Trash (gio list trash:/// under a session bus)
  ntfs-3g gvfs gvfs-daemons
  # the Debian package and the checks of its menu entry and metadata
  dpkg-dev file desktop-file-utils appstream lintian man-db
  # the scripts of the interface languages (Arabic, Hebrew, Cyrillic, Vietnamese, Chinese, Japanese,
  # Korean), which the package recommends too: without them the window's pictures show boxes
  fonts-noto-core fonts-noto-cjk fontconfig
)

here=$(cd "$(dirname "$0")/.." && pwd)
# As make would: the packages were all there at the last check, and neither this list nor dpkg's
# record of what is installed changed since.
stamp=$here/build/.packages-checked
if ! { [ "$stamp" -nt "${BASH_SOURCE[0]}" ] && [ "$stamp" -nt /var/lib/dpkg/status ] &&
       command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; }; then
  # One query for all of them: when everything is there, nothing touches the network.
  declare -A installed=()
  while read -r name status; do
    if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
  missing=()
  for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  # The page needs Node.js 18 or newer with npm; use Debian's only when none is there.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)

  if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  mkdir -p "$here/build"
  touch "$stamp"
fi

# Page packages, once the page exists: reinstalled only when the lock file changed.
if [ -f "$here/web/package-lock.json" ]; then
  bash "$here/scripts/page-packages.sh"
fi
