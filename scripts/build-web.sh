#!/usr/bin/env bash
# Builds the page into dist-web/, from which the native build embeds it.
set -euo pipefail
cd "$(dirname "$0")/../web"
[ -d node_modules ] || npm ci --no-audit --no-fund
npm run build
