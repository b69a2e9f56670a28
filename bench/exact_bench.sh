#!/bin/bash
# The exact scan's collection and hashing (exact_driver, no analysis of the groups) against
# `jdupes -r -q -Q TREE`, whole processes, in alternating pairs; with --cold the tree's pages are
# dropped before every run (posix_fadvise DONTNEED on each file: dentries and inodes stay cached).
# Prints each pair and the median of the pair ratios.
#
# Usage: exact_bench.sh EXACT_DRIVER TREE [PAIRS] [--cold]      (PAIRS: 5)
set -euo pipefail

driver=$(realpath "$1")
tree=$2
pairs=${3:-5}
cold=${4:-}

drop_pages() {
    /usr/bin/python3 - "$tree" <<'EOF'
import os, sys
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        try:
            fd = os.open(os.path.join(folder, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
EOF
}

wall() {  # COMMAND...: prints the wall seconds of one run
    [[ -n "$cold" ]] && { sync; drop_pages; }
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

# Warm-up of both, not counted.
"$driver" "$tree" > /dev/null 2>&1
jdupes -r -q -Q "$tree" > /dev/null 2>&1

ratios=()
for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
        ours=$(wall "$driver" "$tree")
        peer=$(wall jdupes -r -q -Q "$tree")
    else
        peer=$(wall jdupes -r -q -Q "$tree")
        ours=$(wall "$driver" "$tree")
    fi
    ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.3f", a / b }')
    echo "pair $i: exact_driver $ours s, jdupes -Q $peer s, ratio $ratio"
    ratios+=("$ratio")
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "median ratio %.3f over %d pairs\n", m, NR }'
