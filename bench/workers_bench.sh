#!/usr/bin/env bash
# Decode workers against decoding in the process: the blurry scan and the similar scan's first
# run (empty hash cache, fresh thumbnails), in alternating pairs in the same call. Prints each
# run's scan time (scan_driver's "total") and, per scan, the median of the pair ratios
# workers / in-process, and the largest worker's peak memory.
#
#   bench/workers_bench.sh build/release/bench/scan_driver TREE [PAIRS]
set -euo pipefail
driver=$1
tree=$2
pairs=${3:-3}

run() {  # scan flags..., prints "seconds peak_worker_mb"
    local cache out
    cache=$(mktemp -d)
    out=$(QUILLET_CACHE_PATH=$cache "$driver" "$@" "$tree")
    rm -rf "$cache"
    local total worker
    total=$(sed -n 's/^total \([0-9.]*\) s.*/\1/p' <<<"$out")
    worker=$(sed -n 's/.*peak memory of a worker \([0-9.]*\) MB.*/\1/p' <<<"$out")
    echo "$total ${worker:--}"
}

for scan in blurry similar; do
    case $scan in
        blurry) flags=(--blurry --scope photos) ;;
        similar) flags=(--method similar) ;;
    esac
    ratios=()
    for ((i = 1; i <= pairs; i++)); do
        # Alternate which road goes first, so that a drift in the machine's load is shared.
        if ((i % 2)); then
            read -r w wm < <(run "${flags[@]}")
            read -r p _ < <(run "${flags[@]}" --in-process)
        else
            read -r p _ < <(run "${flags[@]}" --in-process)
            read -r w wm < <(run "${flags[@]}")
        fi
        ratio=$(awk -v a="$w" -v b="$p" 'BEGIN { printf "%.3f", a / b }')
        ratios+=("$ratio")
        echo "$scan pair $i: workers ${w} s (peak worker ${wm} MB), in-process ${p} s, ratio $ratio"
    done
    median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "$scan: median ratio workers / in-process $median over $pairs pair(s)"
done
