#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds Pelisto and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-web.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target pelisto
exec build/release/app/pelisto "$@"
