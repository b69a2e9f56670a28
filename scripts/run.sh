#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds Pelisto and starts it. Each step is
# skipped when its inputs did not change, so a start on a built tree goes straight to the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-web.sh
# Ninja configures again by itself when a CMakeLists.txt changed; the preset is read only here.
if [ ! -f build/release/build.ninja ] || [ CMakePresets.json -nt build/release/CMakeCache.txt ]; then
  cmake --preset release >/dev/null
fi
# ninja itself: the same build as the preset's, without a cmake start in front of it.
ninja -C build/release pelisto
exec build/release/app/pelisto "$@"
