#!/bin/bash
# Whole-process timings of the scan's file collection (collect_driver --once) against
# `find TREE -type f` on the same warm tree, one run of each in turn, through the shared timing
# harness (benchrun.py) when it is there, else timed here; medians and their ratio.
#
# Usage: collect_bench.sh COLLECT_DRIVER [TREE] [RUNS]
#   TREE defaults to $TMPDIR/pel_collect_tree (made with 100,000 files when missing), RUNS to 5.
#   BENCHRUN may name a timing harness script (benchrun.py of the shared benchmarks); without it the runs are timed here.
set -euo pipefail

driver=$(realpath "$1")
tree=${2:-${TMPDIR:-/tmp}/pel_collect_tree}
runs=${3:-5}
harness=${BENCHRUN:-}

# Makes the tree when missing (and prints an in-process comparison of one run each).
"$driver" --runs 1 --tree "$tree" > /dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

time_one() {  # NAME COMMAND...: appends one wall time in seconds to $out/NAME
    local name=$1
    shift
    if [[ -n "$harness" && -f "$harness" ]]; then
        /usr/bin/python3 "$harness" --runs 1 --out "$out/$name.jsonl" "$name" -- "$@" > /dev/null
    else
        local start end
        start=$(date +%s.%N)
        "$@" > /dev/null
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" 'BEGIN { printf "{\"wall_median\": %.6f}\n", e - s }' >> "$out/$name.jsonl"
    fi
}

time_one find find "$tree" -type f  # warm-up, dropped below
time_one collect "$driver" --once "$tree"
rm -f "$out"/*.jsonl
for ((i = 0; i < runs; i++)); do
    # Alternate which one goes first.
    if ((i % 2 == 0)); then
        time_one find find "$tree" -type f
        time_one collect "$driver" --once "$tree"
    else
        time_one collect "$driver" --once "$tree"
        time_one find find "$tree" -type f
    fi
done

/usr/bin/python3 - "$out" "$runs" "$(find "$tree" -type f -name '*.jpg' | wc -l)" <<'EOF'
import json, statistics, sys
out, runs, files = sys.argv[1], sys.argv[2], sys.argv[3]
def walls(name):
    return [json.loads(line)["wall_median"] for line in open(f"{out}/{name}.jsonl")]
f, c = walls("find"), walls("collect")
mf, mc = statistics.median(f), statistics.median(c)
print(f"{files} files, {runs} runs each, alternating, whole processes")
print(f"find -type f:               median {mf:.3f} s [{min(f):.3f}..{max(f):.3f}]")
print(f"collect_driver --once:      median {mc:.3f} s [{min(c):.3f}..{max(c):.3f}], {mc / mf:.2f}x find")
EOF
