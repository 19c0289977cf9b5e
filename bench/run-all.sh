#!/bin/bash
# Runs every benchmark with its peers in one go and writes bench/RESULTS.md:
# one table per area (each row ours / peer / ratio), the CPU and the date.
# Each program prints its summary rows as tab-separated lines
#   RESULT <area> <row> <ours> <peer> <ours/peer>
# beside its full report; the full reports go to BUILD-DIR/bench-logs/.
#
#   bench/run-all.sh [BUILD-DIR [NAME...]]
#
# BUILD-DIR defaults to build-bench (`make bench` builds it first). NAMEs
# (crypt lz ppm ppm_sizes filters volumes pack_sizes peak_memory) run only those programs; the
# tables then also take the rows of the others from their logs of an earlier
# run, and RESULTS.md says when each log was written.
#
# The corpus is ../shared/corpus beside the repository (the programs find it
# from the source folder they were built from). Long: about 35 minutes on two
# shared cores (pack_sizes alone about 20); everything runs under nice.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case $build in /*) ;; *) build=$top/$build ;; esac
logs=$build/bench-logs
mkdir -p "$logs"
out=$top/bench/RESULTS.md

run() { # NAME COMMAND...: the command's report to its log, echoed as it comes
    local name=$1
    shift
    echo "== $name: $*" >&2
    if ! nice -n 10 "$@" 2>&1 | tee "$logs/$name.txt" >&2; then
        echo "$name failed (see $logs/$name.txt)" >&2
        return 1
    fi
}

all=(crypt lz ppm ppm_sizes filters volumes pack_sizes peak_memory)
shift $(( $# > 0 ? 1 : 0 ))
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${all[@]}")
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)
failed=()
for name in "${selected[@]}"; do
    case $name in
        ppm_sizes) run ppm_sizes bash "$top/bench/ppm_sizes.sh" "$build/vok" || failed+=(ppm_sizes) ;;
        # One pair per timing here (PACK_RUNS): each pair codes the corpus twice.
        pack_sizes) run pack_sizes bash "$top/bench/pack_sizes.sh" "$build/vok" "$top/../shared/corpus" \
            "${PACK_RUNS:-1}" || failed+=(pack_sizes) ;;
        peak_memory) run peak_memory bash "$top/bench/peak_memory.sh" "$build" || failed+=(peak_memory) ;;
        crypt | lz | ppm | filters | volumes) run "$name" "$build/bench_$name" || failed+=("$name") ;;
        *) echo "unknown benchmark: $name (one of: ${all[*]})" >&2; exit 2 ;;
    esac
    echo "$commit" > "$logs/$name.commit"
done

cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/^[^:]*: *//')
{
    echo "# Benchmark results"
    echo
    echo "Written by \`bench/run-all.sh\` (\`make bench\`) on $(date -u '+%Y-%m-%d %H:%M UTC');"
    printf 'each program'"'"'s report written (UTC) from the code of commit:'
    for name in "${all[@]}"; do
        [ -f "$logs/$name.txt" ] || continue
        printf ' %s %s (%s);' "$name" "$(date -u -r "$logs/$name.txt" '+%Y-%m-%d %H:%M')" \
            "$(cat "$logs/$name.commit" 2>/dev/null || echo unknown)"
    done
    echo
    echo "CPU: $cpu ($(nproc) cores, shared). What each table measures: bench/README.md."
    echo "Ratios are ours / peer from the same run: above 1 is better for speeds (MB/s),"
    echo "below 1 is better for sizes and times."
    if [ ${#failed[@]} -gt 0 ]; then
        echo
        echo "**Failed in this run:** ${failed[*]} (their logs: \`$(basename "$build")/bench-logs/\`)."
    fi
    for name in "${all[@]}"; do cat "$logs/$name.txt" 2>/dev/null || true; done | awk -F'\t' '
        $1 == "RESULT" {
            if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 }
            rows[$2] = rows[$2] sprintf("| %s | %s | %s | %s |\n", $3, $4, $5, $6)
        }
        END {
            for (i = 1; i <= n; i++) {
                printf "\n## %s\n\n| | ours | peer | ratio |\n|---|---:|---:|---:|\n%s", order[i], rows[order[i]]
            }
        }'
} > "$out"
echo "wrote $out" >&2
[ ${#failed[@]} -eq 0 ]
