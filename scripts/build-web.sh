#!/usr/bin/env bash
# Builds the page into dist-web/, from which the native build embeds it. As make would, skips the
# build when nothing under web/ (sources, tables, settings, lock file; a file added, removed or
# renamed changes its folder) and no installed package is newer than the last build, and that
# build's page is still there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/page-packages.sh"
cd "$here/web"
stamp=node_modules/.pelisto-page
if [ -f "$here/dist-web/index.html" ] && [ "$stamp" -nt node_modules/.pelisto-packages ] &&
   [ -z "$(find . -path ./node_modules -prune -o -newer "$stamp" -print -quit)" ]; then
  echo "page up to date"
  exit 0
fi
rm -f "$stamp"
started=$EPOCHREALTIME
npm run build
# Stamped with the time the build started, so that an edit made meanwhile is seen next time.
touch -d "@$started" "$stamp"
