#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds Pelisto and runs every test.
# PRESET=asan runs the unit tests and the window's cases built with clang under AddressSanitizer
# and UBSan; PRESET=clang builds them with clang alone. The page's own tests run with the release
# preset (they do not depend on the native build). SET_UP=done skips the packages and the page
# build, for a caller that has just done them.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-release}
jobs=$(nproc)
if [ "${SET_UP:-}" != done ]; then
  bash scripts/install-deps.sh
  # The window embeds the page at build time: build it first, or the end-to-end tests meet the
  # placeholder page.
  if [ -f web/package.json ]; then
    bash scripts/build-web.sh
  fi
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" -LE e2e
# The real window's cases after the unit tests, not beside them: beside the sanitized unit tests
# the web view stopped answering the driver. Each case claims two cores.
skip=()
if [ "$preset" = asan ]; then
  # The cases that only look at what the page draws (wording, layout, pictures, zoom) reach no
  # native code that the other cases do not reach; the sanitizers leave them to the release run.
  skip=(-E 'e2e\.(shell\.(window_sizes|ctrl_wheel_does_not_zoom)|page\.(scope_wording|arabic_and_back|screenshots)|results\.screenshots)$')
fi
# How many window cases this run registers and runs, so that a case left out shows.
echo "window cases: $(ctest --preset "$preset" -N -L e2e | sed -n 's/^Total Tests: //p') registered, $(ctest --preset "$preset" -N -L e2e "${skip[@]}" | sed -n 's/^Total Tests: //p') run here"
ctest --preset "$preset" -j "$jobs" -L e2e "${skip[@]}"
if [ "$preset" = release ] && [ -f web/package.json ]; then
  (cd web && npm test)
fi
