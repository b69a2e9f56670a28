#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds Pelisto and runs every test.
# PRESET=asan runs the same tests under AddressSanitizer and UBSan; PRESET=clang builds them with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-release}
bash scripts/install-deps.sh
# The window embeds the page at build time: build it first, or the end-to-end tests meet the
# placeholder page.
if [ -f web/package.json ]; then
  bash scripts/build-web.sh
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)" -LE e2e
# The real window's cases on their own, two at a time: beside the sanitized unit tests the web
# view stopped answering the driver.
ctest --preset "$preset" -j 4 -L e2e
# The page's unit tests, once the page exists.
if [ -f web/package.json ]; then
  (cd web && npm test)
fi
