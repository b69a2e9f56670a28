#!/usr/bin/env bash
# Builds the fuzz preset (clang + libFuzzer) and runs every fuzz/*_fuzz.cpp target for a bounded
# time each. FUZZ_SECONDS (default 60) sets the time per target, BUILD_DIR the build folder;
# arguments name targets to run instead of all of them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${BUILD_DIR:-$root/build/fuzz}"
jobs="${JOBS:-$(nproc)}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    [ -e "$source" ] || continue
    targets+=("$(basename "$source" .cpp)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $root/fuzz" >&2
  exit 1
fi

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$jobs"

failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: ${seconds}s"
  # -rss_limit_mb keeps an allocation fault visible; artifacts land beside the corpus.
  if ! "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -max_len=65536 -artifact_prefix="$build/corpus/$target-" -print_final_stats=1; then
    echo "== $target FAILED" >&2
    failed=1
  fi
done
exit "$failed"
