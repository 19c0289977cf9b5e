#!/usr/bin/env bash
# Runs every test: host unit and integration tests, the same under
# AddressSanitizer + UndefinedBehaviorSanitizer, each fuzz target briefly,
# and the end-to-end scripts (Linux module, Windows module under wine64).
# Ends with "N passed, N failed" over these steps.
set -u
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
pass=0; fail=0; failed=()
step() {
    local name=$1; shift
    local t0=$(date +%s)
    echo "==== $name"
    if "$@"; then pass=$((pass + 1)); echo "==== ok: $name ($(( $(date +%s) - t0 )) s)"
    else fail=$((fail + 1)); failed+=("$name"); echo "==== FAILED: $name ($(( $(date +%s) - t0 )) s)"; fi
}
run_fuzz() {
    local bin=$1 corpus
    corpus=$(mktemp -d /tmp/vok-fuzz.XXXXXX)
    # Seeds checked in beside the targets start the search from real inputs.
    [ -d "fuzz/seeds/$(basename "$bin")" ] && cp "fuzz/seeds/$(basename "$bin")"/* "$corpus"/
    "$bin" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2560 -timeout=20 -print_final_stats=0 "$corpus" \
        >"$corpus.log" 2>&1
    local rc=$?
    [ $rc = 0 ] || tail -40 "$corpus.log"
    rm -rf "$corpus" "$corpus.log"
    return $rc
}

step "host tests" ctest --test-dir build --output-on-failure -j 2
step "sanitizer tests" ctest --test-dir build/asan --output-on-failure -j 2
for f in build/fuzz/fuzz_*; do
    [ -x "$f" ] && step "fuzz $(basename "$f") ${FUZZ_SECONDS}s" run_fuzz "$f"
done
for s in tests/e2e/*_sfx.sh; do
    step "e2e $(basename "$s")" bash "$s"
done
echo
[ $fail = 0 ] || printf 'failed: %s\n' "${failed[@]}"
echo "$pass passed, $fail failed"
[ $fail = 0 ]
