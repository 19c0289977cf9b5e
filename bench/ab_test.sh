#!/bin/bash
# Two builds of the archiver against each other on one archive: `vok t` (read,
# decode, check every CRC) run by each in turn, RUNS times each, the process's
# CPU time taken by `perf stat -e task-clock`; prints each build's median in
# milliseconds and their ratio (B / A: below 1 means B is faster), then the
# same for the fastest run of each (interference from other load only ever
# adds time, so the minimum is often the steadier figure).
#
#   bench/ab_test.sh VOK-A VOK-B ARCHIVE [RUNS]
#
# RUNS defaults to 21. On a shared machine two sets of runs of the same
# binary gave medians up to a tenth apart and fastest runs about 1 % apart:
# repeat the whole command and trust only a difference that holds in every
# repetition. Copy the old
# binary aside before rebuilding (the build folder's `vok` is overwritten).
set -euo pipefail
if [ $# -lt 3 ]; then
    awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" >&2  # the comment above
    exit 2
fi
A=$1
B=$2
ARCHIVE=$3
RUNS=${4:-21}
command -v perf > /dev/null || { echo "ab_test.sh: needs perf (apt-get install linux-perf)" >&2; exit 2; }

cpu_ms() {
    local report
    if ! report=$(perf stat -x, -e task-clock "$1" t -q "$ARCHIVE" 2>&1 > /dev/null); then
        printf '%s\n' "$report" | grep -v task-clock >&2
        echo "ab_test.sh: $1 t $ARCHIVE failed: a timing of a failed test means nothing" >&2
        exit 1
    fi
    printf '%s\n' "$report" | awk -F, '/task-clock/ { print $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { sort -n | head -1; }

a_times=()
b_times=()
for _ in $(seq "$RUNS"); do
    a_times+=("$(cpu_ms "$A")")
    b_times+=("$(cpu_ms "$B")")
done
ma=$(printf '%s\n' "${a_times[@]}" | median)
mb=$(printf '%s\n' "${b_times[@]}" | median)
la=$(printf '%s\n' "${a_times[@]}" | least)
lb=$(printf '%s\n' "${b_times[@]}" | least)
awk -v a="$ma" -v b="$mb" -v la="$la" -v lb="$lb" -v n="$RUNS" 'BEGIN {
    printf "median: A %.2f ms  B %.2f ms  B/A %.3f\n", a, b, b / a
    printf "least:  A %.2f ms  B %.2f ms  B/A %.3f  (%d runs each, CPU time of vok t)\n", la, lb, lb / la, n }'
