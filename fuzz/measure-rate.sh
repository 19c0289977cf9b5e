#!/usr/bin/env bash
# Executions per second of each fuzz target: SECONDS (default 20) of search
# from the kept corpus (fuzz/corpus/<target>/, copied; nothing is written
# back), one target at a time under nice, with the target's options (its
# dictionary and input size limit, as tools/fuzz-long.sh runs it). Besides
# libFuzzer's own exec/s (wall clock, which a shared machine's load drags
# down), prints executions per CPU second of the process (user + system).
#   fuzz/measure-rate.sh [BUILD_DIR [SECONDS [TARGET...]]]   (BUILD_DIR default build/fuzz)
# FUZZ_CORPUS names another folder of corpora (FUZZ_CORPUS/<target>/).
# A crash, leak, timeout or out-of-memory input met on the way is kept in
# fuzz/regressions/<target>/ (FUZZ_KEEP names another folder; slow units are
# only counted), and its path printed: check it and commit it if it repeats.
set -u
cd "$(dirname "$0")/.."
source fuzz/target-opts.sh
build=${1:-build/fuzz}
secs=${2:-20}
shift $(( $# < 2 ? $# : 2 ))
list=("$@")
[ ${#list[@]} -gt 0 ] || for f in "$build"/fuzz_*; do [ -x "$f" ] && list+=("$(basename "$f")"); done
printf '%-22s %10s %12s %8s %8s %12s\n' target exec/s execs edges cpu-s execs/cpu-s
for t in "${list[@]}"; do
    corpus=$(mktemp -d /tmp/vok-rate.XXXXXX)
    cp "${FUZZ_CORPUS:-fuzz/corpus}/$t"/* "$corpus"/ 2>/dev/null
    mapfile -t opts < <(fuzz_target_opts "$t")
    /usr/bin/time -f 'cpu %U %S' -o "$corpus.time" nice -n 10 "$build/$t" -max_total_time="$secs" -print_final_stats=1 -rss_limit_mb=2560 -timeout=20 \
        -artifact_prefix="$corpus.art-" "${opts[@]}" "$corpus" >"$corpus.log" 2>&1
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$corpus.log" | grep -o '[0-9]*$')
    cpu=$(awk '/^cpu/ {print $2 + $3}' "$corpus.time")
    printf '%-22s %10s %12s %8s %8s %12s\n' "$t" \
        "$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$corpus.log" | grep -o '[0-9]*$')" "$execs" \
        "$(grep -o ' cov: [0-9]*' "$corpus.log" | tail -1 | grep -o '[0-9]*$')" "$cpu" \
        "$(awk -v e="${execs:-0}" -v c="${cpu:-0}" 'BEGIN { if (c > 0) printf "%d", e / c; else print "?" }')"
    grep -m2 -E 'ERROR: |runtime error' "$corpus.log"
    for a in "$corpus".art-*; do
        [ -f "$a" ] || continue
        name=${a#"$corpus".art-}
        case $name in slow-unit-*) echo "$t: slow unit $name (not kept)"; continue ;; esac
        keep=${FUZZ_KEEP:-fuzz/regressions}/$t
        mkdir -p "$keep" && cp "$a" "$keep/$name" && echo "$t: finding kept as $keep/$name"
    done
    rm -rf "$corpus" "$corpus.log" "$corpus.time" "$corpus".art-*
done
