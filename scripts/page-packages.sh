#!/usr/bin/env bash
# Installs the page's packages with npm ci, as make would: only when package.json,
# package-lock.json or Node.js changed since the last install that went through (or there was none).
set -euo pipefail
cd "$(dirname "$0")/../web"
stamp=node_modules/.pelisto-packages
node=$(command -v node) || { echo "Node.js is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
if [ "$stamp" -nt package.json ] && [ "$stamp" -nt package-lock.json ] && [ "$stamp" -nt "$node" ]; then
  exit 0
fi
started=$EPOCHREALTIME
npm ci --no-audit --no-fund
# Stamped with the time the install started, so that an edit made meanwhile is seen next time.
touch -d "@$started" "$stamp"
