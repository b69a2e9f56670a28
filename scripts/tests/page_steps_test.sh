#!/usr/bin/env bash
# The page's set-up steps skip only what did not change: each case changes one input and says
# which npm commands the next build-web.sh must run. npm and node are stand-ins that log.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts" "$tmp/web/src" "$tmp/bin"
cp "$here/scripts/build-web.sh" "$here/scripts/page-packages.sh" "$tmp/scripts/"
echo '{}' >"$tmp/web/package.json"
echo '{}' >"$tmp/web/package-lock.json"
echo 'one' >"$tmp/web/src/a.ts"
cat >"$tmp/bin/npm" <<'NPM'
#!/usr/bin/env bash
echo "$*" >>"$NPM_LOG"
case "$*" in
  ci*) rm -rf node_modules && mkdir node_modules ;;
  "run build") [ -z "${NPM_FAIL:-}" ] || exit 1; mkdir -p ../dist-web && echo page >../dist-web/index.html ;;
esac
NPM
printf '#!/bin/sh\n' >"$tmp/bin/node"
chmod +x "$tmp/bin/npm" "$tmp/bin/node"
export PATH="$tmp/bin:$PATH" NPM_LOG="$tmp/npm.log"

passed=0 failures=0
expect() {  # expect WHAT "npm commands, comma-separated"
  : >"$NPM_LOG"
  bash "$tmp/scripts/build-web.sh" >/dev/null 2>&1 || true
  local ran
  ran=$(paste -sd, "$NPM_LOG")
  if [ "$ran" = "$2" ]; then
    echo "ok: $1"
    passed=$((passed + 1))
  else
    echo "FAILED: $1: ran '$ran', expected '$2'"
    failures=$((failures + 1))
  fi
}
later() { sleep 0.02; }  # a time stamp strictly after the last step's

expect "a fresh tree installs the packages and builds the page" "ci --no-audit --no-fund,run build"
expect "nothing changed: nothing runs" ""
later; echo two >"$tmp/web/src/a.ts"
expect "a source changed: the page alone is built" "run build"
later; echo 'new' >"$tmp/web/src/b.ts"
expect "a file added" "run build"
later; rm "$tmp/web/src/b.ts"
expect "a file removed" "run build"
later; mv "$tmp/web/src/a.ts" "$tmp/web/src/c.ts"
expect "a file renamed" "run build"
later; touch "$tmp/web/package-lock.json"
expect "the lock file changed: packages again, then the page" "ci --no-audit --no-fund,run build"
later; touch "$tmp/bin/node"
expect "another Node.js: packages again, then the page" "ci --no-audit --no-fund,run build"
rm -rf "$tmp/dist-web"
expect "the built page is gone" "run build"
rm -rf "$tmp/web/node_modules"
expect "the packages are gone" "ci --no-audit --no-fund,run build"
expect "and then nothing" ""
later; echo three >"$tmp/web/src/c.ts"
NPM_FAIL=1 expect "a build that fails" "run build"
expect "is tried again" "run build"
expect "until it went through" ""

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
