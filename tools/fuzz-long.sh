#!/usr/bin/env bash
# A fuzzing campaign: runs each fuzz target for FUZZ_MINUTES (default 10) on
# its kept corpus (fuzz/corpus/<target>/, new inputs go to a scratch folder),
# then merges corpus and new inputs back into fuzz/corpus/<target>/ with
# -merge=1 (only inputs that add coverage stay). A crash, leak, timeout or
# out-of-memory input is kept in fuzz/regressions/<target>/, which the test
# run replays (a timeout only when the input alone times out again, for the
# limit is wall-clock); slow units (over 10 s, libFuzzer's report) are only
# counted. FUZZ_TIMEOUT (default 20) is the time limit per input in seconds.
# Prints per target: exec/s (wall clock), executions, executions per CPU
# second, edges (cov), corpus size, findings and slow units; the lines are
# also appended to build/fuzz/campaign.log.
#   tools/fuzz-long.sh [TARGET...]              (default: every built target)
#   tools/fuzz-long.sh --merge-seeds DIR        fold DIR/<target>/ (fuzz/make-seeds.sh) into the corpora
# Targets are the names of build/fuzz/fuzz_* (make fuzz); a target's source
# may name its input size limit in a line "fuzz-max-len: N".
set -u
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD:-build/fuzz}
MINUTES=${FUZZ_MINUTES:-10}
TIMEOUT=${FUZZ_TIMEOUT:-20}
OPTS=(-rss_limit_mb=2560 -timeout=$TIMEOUT)

targets() {
    if [ $# -gt 0 ]; then printf '%s\n' "$@"; return; fi
    local f
    for f in "$BUILD"/fuzz_*; do [ -x "$f" ] && basename "$f"; done
}

# The options a target runs with: its dictionary and its input size limit.
source fuzz/target-opts.sh

# merge T DIR...: the corpus of T becomes the minimal set covering itself and DIRs.
merge() {
    local t=$1 bin=$BUILD/$1 merged log; shift
    merged=$(mktemp -d /tmp/vok-merge.XXXXXX)
    log=$merged.log
    mkdir -p "fuzz/corpus/$t"
    if nice -n 10 "$bin" -merge=1 "${OPTS[@]}" $(fuzz_target_opts "$t") "$merged" "fuzz/corpus/$t" "$@" >"$log" 2>&1 &&
        [ -n "$(ls "$merged")" ]; then
        rm -f "fuzz/corpus/$t"/*
        cp "$merged"/* "fuzz/corpus/$t/" 2>/dev/null
    else
        echo "$t: merge failed, corpus kept as it was"; tail -20 "$log"
    fi
    rm -rf "$merged" "$log"
}

if [ "${1:-}" = "--merge-seeds" ]; then
    seeds=${2:?--merge-seeds needs the folder fuzz/make-seeds.sh wrote}
    for d in "$seeds"/fuzz_*/; do
        t=$(basename "$d")
        [ -x "$BUILD/$t" ] || { echo "skipped $t (not built)"; continue; }
        merge "$t" "$d"
        echo "$t: $(ls "fuzz/corpus/$t" | wc -l) inputs kept"
    done
    exit 0
fi

summary=()
failed=0
for t in $(targets "$@"); do
    bin=$BUILD/$t
    [ -x "$bin" ] || { echo "no $bin (make fuzz)"; failed=1; continue; }
    scratch=$(mktemp -d /tmp/vok-fuzz-new.XXXXXX)
    art=$(mktemp -d /tmp/vok-fuzz-art.XXXXXX)
    log=$scratch.log
    mkdir -p "fuzz/corpus/$t"
    echo "==== $t: $MINUTES min"
    /usr/bin/time -f 'cpu %U %S' -o "$scratch.time" nice -n 10 "$bin" -max_total_time=$((MINUTES * 60)) \
        -print_final_stats=1 -artifact_prefix="$art/" "${OPTS[@]}" $(fuzz_target_opts "$t") "$scratch" \
        "fuzz/corpus/$t" >"$log" 2>&1
    rc=$?
    cpu=$(awk '/^cpu/ {print $2 + $3}' "$scratch.time")
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$')
    cov=$(grep -o ' cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
    findings=0
    slow=$(ls "$art" | grep -c '^slow-unit-')
    for a in "$art"/*; do
        [ -f "$a" ] || continue
        case $(basename "$a") in slow-unit-*) continue ;; esac
        # The time limit is wall-clock: on a loaded machine a process that
        # waits for the CPU can pass it on an input that is quick alone. A
        # timeout is kept only when the input, run alone, times out again.
        case $(basename "$a") in timeout-*)
            if nice -n 10 "$bin" -timeout="$TIMEOUT" "$a" >/dev/null 2>&1; then
                echo "$t: timeout not reproduced alone (machine load): $(basename "$a") not kept"
                continue
            fi ;;
        esac
        mkdir -p "fuzz/regressions/$t"
        cp "$a" "fuzz/regressions/$t/"
        findings=$((findings + 1))
        echo "$t: finding kept as fuzz/regressions/$t/$(basename "$a")"
    done
    if [ $rc != 0 ]; then
        grep -m3 -E 'ERROR: |SUMMARY: |runtime error' "$log"
        [ $findings -gt 0 ] || { echo "$t: stopped ($rc) without an input to keep:"; tail -30 "$log"; }
        failed=1
    fi
    merge "$t" "$scratch"
    per_cpu=$(awk -v e="${execs:-0}" -v c="${cpu:-0}" 'BEGIN { if (c > 0) printf "%d", e / c; else print "?" }')
    line=$(printf '%-22s %6s exec/s %10s execs %6s execs/cpu-s %6s edges %5d inputs %2d findings %2d slow %4s min  %s' \
        "$t" "${rate:-?}" "${execs:-?}" "$per_cpu" "${cov:-?}" "$(ls "fuzz/corpus/$t" | wc -l)" "$findings" "$slow" \
        "$MINUTES" "$(date -u +%F)")
    echo "$line"
    mkdir -p "$BUILD" && echo "$line" >>"$BUILD/campaign.log"
    summary+=("$line")
    rm -rf "$scratch" "$scratch.time" "$log" "$art"
done
echo
printf '%s\n' "${summary[@]}"
exit $failed
